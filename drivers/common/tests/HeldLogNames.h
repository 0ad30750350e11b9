#pragma once
// What may hold the name a new log is to have, planted before the log
// starts, for every opener of a new log (both drivers' bus logs, a script's
// log): the log goes to the first name nothing holds, the file a link leads
// to is never made or written, and a file the user made there, empty too,
// keeps its bytes and its time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace HeldLogNames {

// The access and modification times of a user's empty file: long past, so a
// write this run makes shows.
inline const struct timespec kUsersTimes[2] = {{1000000000, 0}, {1000000000, 0}};

enum class Holder { DanglingLink, LinkToFile, LinkToFolder, Fifo, File, EmptyFile };

struct Case {
    const char* what;
    Holder first;   // at the log's own name
    Holder second;  // at its "_2" name
};

// Each holder once at the name itself, and once at the next name behind an
// ordinary file.
inline std::vector<Case> cases()
{
    return {
        {"a link that leads nowhere", Holder::DanglingLink, Holder::File},
        {"a link to a file", Holder::LinkToFile, Holder::File},
        {"a link to a folder", Holder::LinkToFolder, Holder::File},
        {"a FIFO", Holder::Fifo, Holder::File},
        {"a file, then a link that leads nowhere", Holder::File, Holder::DanglingLink},
        {"a file, then a link to a file", Holder::File, Holder::LinkToFile},
        {"a file, then a link to a folder", Holder::File, Holder::LinkToFolder},
        {"a file, then a FIFO", Holder::File, Holder::Fifo},
        {"the user's empty file, then another", Holder::EmptyFile, Holder::EmptyFile},
    };
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The places a link planted in `outside` leads to, and what they hold.
struct Planted {
    std::string outside;

    // Puts `holder` at `name`; a link's target lies in `outside`, named
    // after `tag`.
    bool plant(Holder holder, const std::string& name, const std::string& tag) const
    {
        switch (holder) {
        case Holder::DanglingLink:
            return ::symlink((outside + "/" + tag + ".missing").c_str(), name.c_str()) == 0;
        case Holder::LinkToFile:
            std::ofstream(outside + "/" + tag + ".target", std::ios::binary) << "target";
            return ::symlink((outside + "/" + tag + ".target").c_str(), name.c_str()) == 0;
        case Holder::LinkToFolder:
            ::mkdir((outside + "/" + tag + ".folder").c_str(), 0777);
            return ::symlink((outside + "/" + tag + ".folder").c_str(), name.c_str()) == 0;
        case Holder::Fifo:
            return ::mkfifo(name.c_str(), 0666) == 0;
        case Holder::File:
            std::ofstream(name, std::ios::binary) << "kept";
            return true;
        case Holder::EmptyFile: {
            // Made by the user as it is, with a time of its own to keep.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            const bool made = fd >= 0 && ::futimens(fd, kUsersTimes) == 0;
            if (fd >= 0) ::close(fd);
            return made;
        }
        }
        return false;
    }

    // Whether what `holder` was is still as planted at `name`: a link's
    // target not made or written, a file's text kept.
    bool intact(Holder holder, const std::string& name, const std::string& tag) const
    {
        struct stat info;
        switch (holder) {
        case Holder::DanglingLink:
            return ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                   && ::lstat((outside + "/" + tag + ".missing").c_str(), &info) != 0;
        case Holder::LinkToFile:
            return slurp(outside + "/" + tag + ".target") == "target";
        case Holder::LinkToFolder: {
            const std::string folder = outside + "/" + tag + ".folder";
            return ::rmdir(folder.c_str()) == 0 && ::mkdir(folder.c_str(), 0777) == 0;  // it was empty
        }
        case Holder::Fifo:
            return ::lstat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
        case Holder::File:
            return slurp(name) == "kept";
        case Holder::EmptyFile:
            return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0
                   && info.st_mtim.tv_sec == kUsersTimes[1].tv_sec && info.st_mtim.tv_nsec == kUsersTimes[1].tv_nsec;
        }
        return false;
    }
};

}  // namespace HeldLogNames
