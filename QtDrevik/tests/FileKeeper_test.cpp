// What every save of a user's file (the session, an automations file, a
// form, a description) is made through: a file the user may not write is
// never written, and a save that replaced a file an editor wrote in the
// meantime puts the editor's file back.

#include "FileKeeper.h"
#include "WholeFileSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace filekeeper_test {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a save answered: whether it was made, and why not.
struct Answer {
    bool saved = false;
    std::string why;
};

// Runs `save` as a user the permission checks apply to: as the user the
// tests run as, or, for root (whom no mode or ACL stops), in a child
// process as user nobody.
Answer runAsAnOrdinaryUser(const std::function<Answer()>& save)
{
    if (::geteuid() != 0)
        return save();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {false, "<no pipe>"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const Answer answer = save();
        const std::string told = std::string(answer.saved ? "1" : "0") + answer.why;
        const ssize_t written = ::write(pipeEnds[1], told.data(), told.size());
        ::_exit(written == static_cast<ssize_t>(told.size()) ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        told.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || told.empty())
        return {false, "<the child did not answer>"};
    return {told[0] == '1', told.substr(1)};
}

// Gives `path` an access ACL that lets everybody but user nobody write it.
// False where the file system keeps no ACL.
bool denyNobodyByAcl(const QString& path)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kAny = 0xffffffff;
    const Entry entries[] = {
        {0x01, 6, kAny},     // the owner: rw
        {0x02, 4, kNobody},  // user nobody: r
        {0x04, 6, kAny},     // the owning group: rw
        {0x10, 6, kAny},     // the mask: rw
        {0x20, 6, kAny},     // others: rw
    };
    QByteArray acl;
    const std::uint32_t version = 2;
    acl.append(reinterpret_cast<const char*>(&version), sizeof version);
    for (const Entry& e : entries) {
        acl.append(reinterpret_cast<const char*>(&e.tag), sizeof e.tag);
        acl.append(reinterpret_cast<const char*>(&e.perm), sizeof e.perm);
        acl.append(reinterpret_cast<const char*>(&e.id), sizeof e.id);
    }
    return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.constData(),
                      static_cast<std::size_t>(acl.size()), 0) == 0;
}

enum class Protection { Mode0444, Acl };

// Every way a user's file is saved: whole (a form, a description), whole
// over what was read (an automations file), and the session's two.
struct SaveKind {
    const char* name;
    std::function<Answer(const QString& path, const QByteArray& old, const QByteArray& text)> save;
};

std::vector<SaveKind> saveKinds()
{
    const auto answer = [](bool saved, const QString& why) { return Answer{saved, why.toStdString()}; };
    return {
        {"a whole file",
         [answer](const QString& path, const QByteArray&, const QByteArray& text) {
             QString why;
             const bool saved = WholeFileSave::save(path, text, &why);
             return answer(saved, why);
         }},
        {"a whole file over what was read",
         [answer](const QString& path, const QByteArray& old, const QByteArray& text) {
             QString why;
             const bool saved = WholeFileSave::saveIf(
                 path, text.constData(), text.size(), [old](const QByteArray* now) { return now && *now == old; },
                 &why);
             return answer(saved, why);
         }},
        {"the session",
         [answer](const QString& path, const QByteArray& old, const QByteArray& text) {
             QString why;
             const bool saved = FileKeeper::save(path, old, text, &why);
             return answer(saved, why);
         }},
        {"the session over what was read",
         [answer](const QString& path, const QByteArray& old, const QByteArray& text) {
             QString why;
             const bool saved = FileKeeper::saveOver(path, &old, text, &why);
             return answer(saved, why);
         }},
        {"the session in place",
         [answer](const QString& path, const QByteArray& old, const QByteArray& text) {
             QString why;
             const bool saved = FileKeeper::writeInPlace(path, old, text, &why, true);
             return answer(saved, why);
         }},
    };
}



TEST(FileKeeper, AFileTheUserMayNotWriteIsNeverWrittenWhateverItsFolderAllows)
{
    const struct {
        const char* what;
        Protection protection;
    } protections[] = {{"mode 0444", Protection::Mode0444}, {"an ACL", Protection::Acl}};
    for (const auto& p : protections) {
        if (p.protection == Protection::Acl && ::geteuid() != 0) {
            // An ACL cannot take from a file's owner what its mode gives.
            std::fprintf(stderr, "an ACL that denies another user needs root to set up: not checked\n");
            continue;
        }
        for (const SaveKind& kind : saveKinds()) {
            SCOPED_TRACE(std::string(p.what) + ", " + kind.name);
            QTemporaryDir tmp;
            ASSERT_TRUE(tmp.isValid());
            ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
            const QString folder = tmp.filePath("open");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);  // anyone may write in it
            const QString path = folder + "/user.xml";
            const QByteArray old = "<old/>\n";
            ASSERT_TRUE(writeFile(path, old));
            const QByteArray name = QFile::encodeName(path);
            if (p.protection == Protection::Mode0444) {
                if (::geteuid() == 0) {
                    ASSERT_EQ(::chown(name.constData(), kNobody, kNoGroup), 0);
                }
                ASSERT_EQ(::chmod(name.constData(), 0444), 0);
            } else {
                ASSERT_EQ(::chmod(name.constData(), 0666), 0);
                if (!denyNobodyByAcl(path)) {
                    std::fprintf(stderr, "the file system keeps no ACL: not checked\n");
                    continue;
                }
            }
            struct stat before;
            ASSERT_EQ(::stat(name.constData(), &before), 0);

            const Answer answer =
                runAsAnOrdinaryUser([&kind, &path, &old] { return kind.save(path, old, "<new/>\n"); });
            EXPECT_FALSE(answer.saved);
            EXPECT_EQ(answer.why, std::strerror(EACCES));
            EXPECT_EQ(bytesOf(path), old);
            struct stat after;
            ASSERT_EQ(::stat(name.constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"user.xml"});
        }
    }
}
}  // namespace filekeeper_test

namespace filekeeper_test {

// A save loop over an automations file, each save over the text the last
// one left, as a run that keeps saving its records does.
struct SaveLoop {
    QString path;
    QByteArray last;  // what this run saw of the file last
    int saves = 0;
    int refusedAfterTheEdit = 0;
    // Run once by the next save, under its lock, before it replaces the file.
    std::function<void()> asTheSaveStarts;

    bool saveNext(bool editorDone)
    {
        const QByteArray text = QByteArray("<records n=\"") + QByteArray::number(++saves % 2) + "\"/>\n";
        QString why;
        const QByteArray seen = last;
        const bool saved = WholeFileSave::saveIf(
            path, text.constData(), text.size(),
            [this, seen](const QByteArray* now) {
                if (asTheSaveStarts)
                    std::exchange(asTheSaveStarts, nullptr)();
                return now && *now == seen;
            },
            &why);
        if (saved)
            last = text;
        else if (editorDone && why == FileKeeper::kChangedSince)
            ++refusedAfterTheEdit;
        return saved;
    }
};

// An editor that writes its text into the file it opened, in place.
bool editInPlace(int fd, const QByteArray& text)
{
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), text.size(), 0) == text.size();
}

}  // namespace filekeeper_test

using filekeeper_test::SaveLoop;

// The editor opened the file before a save replaced it and writes into it
// only after that save is over: the next save finds it, puts the editor's
// text back in place and is refused, saying so.
TEST(FileKeeper, AnEditorsTextWrittenIntoTheReplacedFileIsPutBackByTheNextSave)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    SaveLoop loop{tmp.filePath("automations.xml"), "<records/>\n"};
    ASSERT_TRUE(filekeeper_test::writeFile(loop.path, loop.last));
    ASSERT_TRUE(loop.saveNext(false));
    const int editor = ::open(QFile::encodeName(loop.path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(editor, 0);
    ASSERT_TRUE(loop.saveNext(false));  // replaces the file the editor has open
    ASSERT_TRUE(filekeeper_test::editInPlace(editor, "<editor/>\n"));
    ::close(editor);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(loop.saveNext(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING:: " + loop.path.toStdString()
                  + " was written by another program while this run replaced it; that text is put back in place "
                    "of this run's save\n");
    EXPECT_EQ(loop.refusedAfterTheEdit, 1);
    EXPECT_EQ(filekeeper_test::bytesOf(loop.path), "<editor/>\n");
    EXPECT_FALSE(loop.saveNext(true));  // and every later save over it
    EXPECT_EQ(filekeeper_test::bytesOf(loop.path), "<editor/>\n");
}

// The lines of `told` that name `path`: other files this process watches
// are looked at by the end of the run too.
std::string linesAbout(const std::string& told, const QString& path)
{
    std::string found;
    std::size_t at = 0;
    while (at < told.size()) {
        const std::size_t end = std::min(told.find('\n', at), told.size() - 1) + 1;
        const std::string line = told.substr(at, end - at);
        if (line.find(path.toStdString() + " ") != std::string::npos)
            found += line;
        at = end;
    }
    return found;
}

// The editor opened the file before a save replaced it and writes its text
// into the file it holds at one moment or another around the next saves.
// The save that says the text is put back answers false and leaves that
// text in the file, and so does every later save; where the file is no
// longer this run's save, the line says the text is not put back. Where no
// save comes after the editor's text, the end of the run puts it back the
// same way, and a second look finds nothing more to do.
TEST(FileKeeper, AnEditorsLateTextIsInTheFileWheneverASaveSaysItIsPutBack)
{
    using namespace filekeeper_test;
    enum Moment {
        BeforeTheSave, AsTheSaveStarts, AfterARefusedSave, PastTheWatch, AfterAnotherRunSaved, NothingWritten
    };
    const struct {
        const char* what;
        Moment moment;
        bool atTheEnd;  // no save comes after the editor: the run ends
    } rows[] = {
        {"the editor writes before the next save", BeforeTheSave, false},
        {"the editor writes as the next save starts", AsTheSaveStarts, false},
        {"the editor writes again after a save was refused for its first text", AfterARefusedSave, false},
        {"the editor writes and the next save comes after the replaced file's watch", PastTheWatch, false},
        {"another run saved the file before the editor wrote", AfterAnotherRunSaved, false},
        {"the editor writes and the run ends", BeforeTheSave, true},
        {"another run saved the file before the editor wrote, and the run ends", AfterAnotherRunSaved, true},
        {"nothing is written into the replaced file, and the run ends", NothingWritten, true},
    };
    const QByteArray editorText = "<editor/>\n";
    const QByteArray otherRun = "<other-run/>\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        SaveLoop loop{tmp.filePath("automations.xml"), "<records/>\n"};
        ASSERT_TRUE(writeFile(loop.path, loop.last));
        const std::string putBack = "WARNING:: " + loop.path.toStdString() +
                                    " was written by another program while this run replaced it; that text is put "
                                    "back in place of this run's save\n";
        const int editor = ::open(QFile::encodeName(loop.path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        ASSERT_TRUE(loop.saveNext(false));  // replaces the file the editor holds

        std::string told = putBack;
        QByteArray kept = editorText;
        switch (row.moment) {
        case BeforeTheSave:
            ASSERT_TRUE(editInPlace(editor, editorText));
            break;
        case AsTheSaveStarts:
            loop.asTheSaveStarts = [&] { ASSERT_TRUE(editInPlace(editor, editorText)); };
            break;
        case AfterARefusedSave:
            ASSERT_TRUE(editInPlace(editor, "<first/>\n"));
            testing::internal::CaptureStderr();
            EXPECT_FALSE(loop.saveNext(true));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), putBack);
            EXPECT_EQ(bytesOf(loop.path), "<first/>\n");
            ASSERT_TRUE(editInPlace(editor, editorText));
            break;
        case PastTheWatch:
            ASSERT_TRUE(editInPlace(editor, editorText));
            // The replaced file is watched for a few seconds only: what was
            // written into it within them is still put back after them.
            std::this_thread::sleep_for(std::chrono::milliseconds(3200));
            break;
        case AfterAnotherRunSaved:
            ASSERT_TRUE(WholeFileSave::save(loop.path, otherRun));
            ASSERT_TRUE(editInPlace(editor, editorText));
            told = "WARNING:: " + loop.path.toStdString() +
                   " was written by another program while this run replaced it; that text is not put back: the "
                   "file was saved or removed since by another run or an editor, and stays as it is\n";
            kept = otherRun;
            break;
        case NothingWritten:
            told.clear();
            kept = loop.last;
            break;
        }
        if (row.atTheEnd) {
            ::close(editor);
            for (const std::string& said : {told, std::string()}) {
                testing::internal::CaptureStderr();
                FileKeeper::lastLookAtReplacedFiles();
                EXPECT_EQ(linesAbout(testing::internal::GetCapturedStderr(), loop.path), said);
                EXPECT_EQ(bytesOf(loop.path), kept);
            }
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loop.saveNext(true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
        EXPECT_EQ(bytesOf(loop.path), kept);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loop.saveNext(true));  // and every later save keeps it
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(bytesOf(loop.path), kept);
        ::close(editor);
    }
}

// A tight save loop against an editor that truncates the file and writes
// its own text at any moment: the editor's text is kept every time, and a
// save after the edit is refused and told.
TEST(FileKeeper, AnEditorWritingInPlaceDuringATightSaveLoopKeepsItsTextEveryTime)
{
    constexpr int kRuns = 40;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        SaveLoop loop{tmp.filePath("automations.xml"), "<records/>\n"};
        ASSERT_TRUE(filekeeper_test::writeFile(loop.path, loop.last));
        std::atomic<bool> editorDone{false};
        std::atomic<bool> editorFailed{false};
        const QByteArray name = QFile::encodeName(loop.path);
        std::thread editor([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (run % 10)));
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            // Between its open and its write, the save loop goes on: for no
            // time up to about the time of a few saves.
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (run % 13)));
            if (fd < 0 || !filekeeper_test::editInPlace(fd, "<editor/>\n"))
                editorFailed = true;
            if (fd >= 0)
                ::close(fd);
            editorDone = true;
        });
        testing::internal::CaptureStderr();
        while (!editorDone)
            loop.saveNext(false);
        for (int after = 0; after < 3; ++after)
            loop.saveNext(true);
        testing::internal::GetCapturedStderr();
        editor.join();
        ASSERT_FALSE(editorFailed);
        EXPECT_EQ(filekeeper_test::bytesOf(loop.path), "<editor/>\n");
        EXPECT_EQ(loop.refusedAfterTheEdit, 3);
    }
}
