#include "WholeLines.h"

#include <cerrno>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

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

bool streamSink(std::uintptr_t target, const char* text, std::size_t size)
{
    auto* stream = reinterpret_cast<std::FILE*>(target);
    // One call under the stream's lock: no other stdio write of the process
    // comes between its bytes.
    flockfile(stream);
    errno = 0;
    int failed = fwrite_unlocked(text, 1, size, stream) != size ? errno : 0;
    if (fflush_unlocked(stream) != 0 && failed == 0)
        failed = errno;
    funlockfile(stream);
    if (failed == 0)
        return true;
    errno = failed;
    return false;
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
