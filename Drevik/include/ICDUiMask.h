#ifndef ICDUIMASK_H
#define ICDUIMASK_H

// The kinds of widget that can show a field, as bits. Every field stores a
// 16-bit set of them: MASK_LABEL from the start, plus the bits its kind adds.
enum ICDUiMask : unsigned short {
    MASK_UNKNOWN = 0,
    MASK_LABEL = 1,          // read-only text label
    MASK_ENTRY = 2,          // one-line text entry
    MASK_SPINBOXI = 4,       // integer spin box
    MASK_SPINBOXD = 8,       // floating-point spin box
    MASK_KNOB = 16,          // dial
    MASK_SLIDER = 32,        // slider
    MASK_COMBOBOX = 64,      // drop-down list
    MASK_LISTBOX = 128,      // list
    MASK_CHECKBTNS = 256,    // check boxes
    MASK_RADIOBTNS = 512,    // radio buttons
    MASK_PROGRESSBAR = 1024, // progress bar
    MASK_TEXTAREA = 2048,    // multi-line text area
    MASK_PUSHBTNS = 4096,    // push buttons
};

#endif  // ICDUIMASK_H
