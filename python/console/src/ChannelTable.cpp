// The process-wide channel table and the reading and writing of a channel.
#include "PyOskeli.h"

#include "DialogCall.h"
#include "InterpreterLockRelease.h"
#include "TerminalInput.h"
#include "WaitingWrites.h"
#include "WholeLines.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Records are only appended, so a channel number stays valid for good. The
// mutex is held for a registration or the lookup of one entry, nothing more.
struct ChannelTable
{
    std::mutex mutex;
    std::vector<interpIO*> records;
};

ChannelTable& table()
{
    static ChannelTable channels;
    return channels;
}

interpIO* lookUp(unsigned int channel)
{
    ChannelTable& channels = table();
    std::lock_guard<std::mutex> lock(channels.mutex);
    return channel < channels.records.size() ? channels.records[channel] : nullptr;
}

constexpr std::size_t kReadBufferSize = 1024;

// Each thread reads into its own buffer, so two sessions reading at once do
// not share one.
thread_local char t_readBuffer[kReadBufferSize];

const char* keep(const char* text, std::size_t size)
{
    std::memset(t_readBuffer, 0, kReadBufferSize);
    std::memcpy(t_readBuffer, text, std::min(size, kReadBufferSize - 1));
    return t_readBuffer;
}

std::atomic<std::size_t> g_waitingWrites{0};
std::atomic<std::size_t> g_peakWaitingWrites{0};

// Lines gathered for a channel reach its pane; a pane gone meanwhile drops
// them (the next write tells the script).
bool showInPane(std::uintptr_t channel, const char* text, std::size_t size)
{
    interpIO* io = lookUp(static_cast<unsigned int>(channel));
    if (io == nullptr)
        return true;
    // A pane would end its line at a NUL and drop the rest: it shows a mark.
    QString shown = QString::fromUtf8(text, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
    shown.replace(QChar(0), QChar(0x2400));
    io->postText(shown);
    return true;
}

} // namespace

namespace waitingwrites {

void add(std::size_t writes)
{
    const std::size_t now = g_waitingWrites.fetch_add(writes) + writes;
    std::size_t peak = g_peakWaitingWrites.load();
    while (now > peak && !g_peakWaitingWrites.compare_exchange_weak(peak, now)) {
    }
}

void remove(std::size_t writes)
{
    g_waitingWrites.fetch_sub(writes);
}

std::size_t now()
{
    return g_waitingWrites.load();
}

std::size_t peak()
{
    return g_peakWaitingWrites.load();
}

void resetPeak()
{
    g_peakWaitingWrites.store(g_waitingWrites.load());
}

} // namespace waitingwrites

LostOutputChannel::LostOutputChannel() : std::runtime_error("lost output channel ...")
{
}

interpIO* PyOskeli__NewInterpIO(bool interactive, QPlainTextEdit* output)
{
    return new interpIO(interactive, output, "None");
}

int PyOskeli__SetChannel(interpIO* io)
{
    ChannelTable& channels = table();
    std::lock_guard<std::mutex> lock(channels.mutex);
    auto found = std::find(channels.records.begin(), channels.records.end(), io);
    if (found != channels.records.end())
        return static_cast<int>(found - channels.records.begin());
    channels.records.push_back(io);
    const int number = static_cast<int>(channels.records.size() - 1);
    if (io != nullptr && io->channel() < 0)
        io->setChannel(number);
    return number;
}

void WriteToChannel(unsigned int channel, const char* text)
{
    if (text != nullptr)
        WriteToChannel(channel, text, std::strlen(text));
}

void WriteToChannel(unsigned int channel, const char* text, std::size_t size)
{
    if (text == nullptr)
        return;
    interpIO* io = lookUp(channel);
    if (io == nullptr) {
        WholeLines::writeStream(stdout, text, size);
        return;
    }
    // While a read is pending the command runs once more when the reply
    // comes; what it writes now was shown by its first run.
    if (io->waitForInput())
        return;
    if (!io->hasOutput())
        throw LostOutputChannel();
    io->setLastOutputStrSz(size);
    // The pane gets whole lines: the lines of two threads never cut into
    // each other there.
    WholeLines::write(showInPane, channel, text, size);
}

void PyOskeli__FlushChannel(unsigned int channel)
{
    if (lookUp(channel) == nullptr)
        WholeLines::flushStream(stdout);
    else
        WholeLines::flush(showInPane, channel);
}

const char* ReadFromChannel(unsigned int channel)
{
    // The prompt the thread wrote shows before the read waits.
    WholeLines::flushThread();
    interpIO* io = lookUp(channel);
    if (io == nullptr) {
        // The standard input may wait for long: other threads run Python
        // meanwhile.
        InterpreterLockRelease release;
        std::memset(t_readBuffer, 0, kReadBufferSize);
        TerminalInput::readLine(t_readBuffer, kReadBufferSize);
        return t_readBuffer;
    }
    if (!io->interactive()) {
        const QByteArray reply = mainWindowDialogText("inputDialog", "Input Box", "Prompt", nullptr).toUtf8();
        return keep(reply.constData(), static_cast<std::size_t>(reply.size()));
    }
    if (io->waitForInput()) {
        io->setWaitForInput(false);
        const std::string reply = io->input();
        return keep(reply.data(), reply.size());
    }
    io->setWaitForInput(true);
    return keep("", 0);
}

std::size_t PyOskeli__WaitingWrites()
{
    return waitingwrites::now();
}

std::size_t PyOskeli__PeakWaitingWrites()
{
    return waitingwrites::peak();
}

void PyOskeli__ResetPeakWaitingWrites()
{
    waitingwrites::resetPeak();
}
