#include "WholeLines.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OpenLine
{
    WholeLines::Sink sink;
    std::uintptr_t target;
    std::string text;
};

// The open lines of one thread, in the order they began. At the thread's end
// they are handed on; a write after that (from another thread-local's
// destructor, say) goes straight to its sink.
struct ThreadLines
{
    std::vector<OpenLine> open;
    ~ThreadLines();
};

thread_local bool t_ended = false;

ThreadLines& threadLines()
{
    thread_local ThreadLines lines;
    return lines;
}

bool handOn(OpenLine& line)
{
    if (line.text.empty())
        return true;
    // The sink may write again, growing the list `line` is in: nothing of
    // it is used after the call.
    const WholeLines::Sink sink = line.sink;
    const std::uintptr_t target = line.target;
    std::string text;
    text.swap(line.text);
    return sink(target, text.data(), text.size());
}

ThreadLines::~ThreadLines()
{
    t_ended = true;
    // A sink may write again (a pane gone falls back to a stream): those
    // writes find t_ended set and are not gathered any more.
    std::vector<OpenLine> left;
    left.swap(open);
    for (OpenLine& line : left)
        handOn(line);
}

OpenLine* find(std::vector<OpenLine>& open, WholeLines::Sink sink, std::uintptr_t target)
{
    for (OpenLine& line : open)
        if (line.sink == sink && line.target == target)
            return &line;
    return nullptr;
}

// The thread handing lines on to a standard stream now, which letting the
// stream go wakes, and whether it was let go.
struct StreamWriter
{
    std::mutex mutex;
    bool busy = false;
    pthread_t thread;
    std::atomic<bool> letGo{false};

    void enter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        busy = true;
        thread = pthread_self();
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        busy = false;
    }
};

StreamWriter g_standardWriters[2];

StreamWriter* writerOf(std::FILE* stream)
{
    if (stream == stdout)
        return &g_standardWriters[0];
    if (stream == stderr)
        return &g_standardWriters[1];
    return nullptr;
}

bool streamSink(std::uintptr_t target, const char* text, std::size_t size)
{
    auto* stream = reinterpret_cast<std::FILE*>(target);
    StreamWriter* writer = writerOf(stream);
    // One call under the stream's lock: no other stdio write of the process
    // comes between its bytes.
    flockfile(stream);
    if (writer != nullptr)
        writer->enter();
    errno = 0;
    int failed = fwrite_unlocked(text, 1, size, stream) != size ? errno : 0;
    if (fflush_unlocked(stream) != 0 && failed == 0)
        failed = errno;
    if (writer != nullptr)
        writer->leave();
    // A stream let go drops what it cannot take at once: the writer goes on.
    const bool dropped = failed == EAGAIN && writer != nullptr && writer->letGo.load();
    if (dropped)
        clearerr_unlocked(stream);
    funlockfile(stream);
    if (failed == 0 || dropped)
        return true;
    errno = failed;
    return false;
}

// A description of its own, that never waits, of what `fd` writes to (a pipe,
// a terminal); -1 when there is none (a socket). The one `fd` shares with the
// program's parent keeps its flags.
int openWithoutWaiting(int fd)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Whether writes to `fd` may wait (not a file).
bool mayWait(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
}

// Does nothing: its signal only makes a blocked write start again, on the
// description the stream has now (the handler restarts it).
void onWake(int)
{
}

int wakeSignal()
{
    return SIGRTMIN;
}

void installWake()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(wakeSignal(), &action, nullptr);
}

// std::cout, std::cerr and std::clog over a C stream, a line at a time.
class LineStreamBuf : public std::streambuf
{
public:
    explicit LineStreamBuf(std::FILE* stream) : m_stream(stream) {}

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return WholeLines::writeStream(m_stream, &c, 1) ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        if (size > 0 && !WholeLines::writeStream(m_stream, text, static_cast<std::size_t>(size)))
            return 0;
        return size;
    }
    int sync() override { return WholeLines::flushStream(m_stream) ? 0 : -1; }

private:
    std::FILE* m_stream;
};

} // namespace

namespace WholeLines {

bool write(Sink sink, std::uintptr_t target, const char* text, std::size_t size)
{
    if (size == 0)
        return true;
    if (t_ended)
        return sink(target, text, size);
    std::vector<OpenLine>& open = threadLines().open;
    OpenLine* line = find(open, sink, target);
    if (line == nullptr) {
        open.push_back(OpenLine{sink, target, std::string()});
        line = &open.back();
    }
    line->text.append(text, size);
    // Whole lines go at once, in one call; the open rest stays.
    const std::size_t end = line->text.rfind('\n');
    if (end != std::string::npos) {
        std::string whole = line->text.substr(0, end + 1);
        line->text.erase(0, end + 1);
        return sink(target, whole.data(), whole.size());
    }
    if (line->text.size() > kLongestPendingLine)
        return handOn(*line);
    return true;
}

bool flush(Sink sink, std::uintptr_t target)
{
    if (t_ended)
        return true;
    OpenLine* line = find(threadLines().open, sink, target);
    return line == nullptr || handOn(*line);
}

void flushThread()
{
    if (t_ended)
        return;
    std::vector<OpenLine>& open = threadLines().open;
    for (std::size_t i = 0; i < open.size(); ++i)
        handOn(open[i]);
}

bool writeStream(std::FILE* stream, const char* text, std::size_t size)
{
    return write(streamSink, reinterpret_cast<std::uintptr_t>(stream), text, size);
}

bool flushStream(std::FILE* stream)
{
    // What other code of the thread left in the stream's buffer goes too.
    return flush(streamSink, reinterpret_cast<std::uintptr_t>(stream)) && std::fflush(stream) == 0;
}

bool letGo(std::FILE* stream, pthread_t alsoWake)
{
    StreamWriter* writer = writerOf(stream);
    const int fd = stream != nullptr ? fileno(stream) : -1;
    if (writer == nullptr || fd < 0 || writer->letGo.load() || !mayWait(fd))
        return false;
    int own = openWithoutWaiting(fd);
    // Nothing more reaches what cannot be opened so: its reader does not read.
    if (own < 0)
        own = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (own < 0)
        return false;
    writer->letGo.store(true);
    ::dup2(own, fd);
    ::close(own);
    installWake();
    {
        // Held while it is woken: the thread cannot end meanwhile.
        std::lock_guard<std::mutex> lock(writer->mutex);
        if (writer->busy)
            pthread_kill(writer->thread, wakeSignal());
    }
    pthread_kill(alsoWake, wakeSignal());
    return true;
}

bool writeWithoutWaiting(std::FILE* stream, const char* text)
{
    const int fd = stream != nullptr ? fileno(stream) : -1;
    if (fd < 0)
        return false;
    StreamWriter* writer = writerOf(stream);
    const bool waits = !(writer != nullptr && writer->letGo.load()) && mayWait(fd);
    const int own = waits ? openWithoutWaiting(fd) : -1;
    if (waits && own < 0) {
        pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
            return false;
    }
    const std::size_t size = std::strlen(text);
    const bool written = ::write(own >= 0 ? own : fd, text, size) == static_cast<ssize_t>(size);
    if (own >= 0)
        ::close(own);
    return written;
}

void installStandardStreams()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Never freed: the streams are used up to the program's very end.
        std::cout.rdbuf(new LineStreamBuf(stdout));
        std::cerr.rdbuf(new LineStreamBuf(stderr));
        std::clog.rdbuf(new LineStreamBuf(stderr));
        // std::cerr hands on after every output operation (unitbuf), which
        // would cut its lines again at every `<<`.
        std::cerr.unsetf(std::ios::unitbuf);
    });
}

} // namespace WholeLines
