#ifndef COMMALOCALE_H
#define COMMALOCALE_H

// Puts the process under a locale whose decimal separator is a comma for the
// life of the object, as QCoreApplication does for a German user.

#include <clocale>
#include <cstdlib>
#include <string>

class CommaLocale {
public:
    CommaLocale() {
        _previous = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", DREVIK_TEST_LOCALE_DIR, 1);
        _active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, _previous.c_str());
        ::unsetenv("LOCPATH");
    }
    bool active() const { return _active; }

private:
    std::string _previous;
    bool _active = false;
};

#endif  // COMMALOCALE_H
