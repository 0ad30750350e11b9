print("job: nothing yet")
