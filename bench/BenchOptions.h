// A benchmark's own options ("--messages=20"), taken out of the command line
// before Qt and google-benchmark read it. Each option names the variable it
// sets; a whole number is read with atoi, a real one with atof, and an
// unsigned count keeps its value unless the option gives a positive one.
#ifndef BENCHOPTIONS_H
#define BENCHOPTIONS_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>

struct BenchOption {
    BenchOption(const char* prefix, int* value) : prefix(prefix), whole(value) {}
    BenchOption(const char* prefix, unsigned int* value) : prefix(prefix), count(value) {}
    BenchOption(const char* prefix, double* value) : prefix(prefix), real(value) {}

    bool takes(const char* argument) const { return std::strncmp(argument, prefix, std::strlen(prefix)) == 0; }
    void take(const char* argument) const
    {
        const char* value = argument + std::strlen(prefix);
        if (whole != nullptr) {
            *whole = std::atoi(value);
        } else if (real != nullptr) {
            *real = std::atof(value);
        } else {
            const long given = std::strtol(value, nullptr, 10);
            if (given > 0) *count = static_cast<unsigned int>(given);
        }
    }

    const char* prefix;  // "--messages="
    int* whole = nullptr;
    unsigned int* count = nullptr;
    double* real = nullptr;
};

inline void takeBenchOptions(int& argc, char** argv, std::initializer_list<BenchOption> options)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const BenchOption* option = nullptr;
        for (const BenchOption& candidate : options) {
            if (candidate.takes(argv[i])) {
                option = &candidate;
                break;
            }
        }
        if (option != nullptr)
            option->take(argv[i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

#endif  // BENCHOPTIONS_H
