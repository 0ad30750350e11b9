#ifndef DUMMYDRIVER_H
#define DUMMYDRIVER_H

// A bus driver without bus hardware. It replays received traffic from a text
// file, one recorded message per tick of a fixed 20 ms clock, starting again
// at the first record at the end of the file; it appends the bytes of every
// sent message to an output file; and it can write a bus log.
//
// Input file: leading lines that begin with "#" are comments; every other
// line, whatever its length, is a record "<time tag> <identifier> <bytes>",
// the bytes written as hexadecimal tokens separated by ":" ("0 12 01:A2:ff";
// DummyRecordLine says what a record is). The time tag is not used: records
// go out one per tick, in file order. A line that is not a record is an
// error on its tick, told with its line number on the error stream the
// first time the replay meets it.
//
// Files of other runs and interfaces: the input and the description are
// held under a shared lock, the output and the bus log under an exclusive
// one (DriverFileLock). An output that is read or written by another
// interface or run is not opened, and an input that another one writes is
// not replayed; both are told on the error stream.
//
// The output file is the bus: a message whose bytes could not be written
// there (the disk is full) was not sent, and Send answers false for it. The
// output and the bus log take each message and each line whole or not at
// all. The first message not written after one that was, and the first line
// of a log that could not be written, are told on the error stream and to
// the equipment as a high-severity bus error, with the reason; so is the
// count of lines left out, when the log stops (BusLogFile).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "BusLogFile.h"
#include "DriverOutputFile.h"
#include "DummySettings.h"
#include "genericBusInterface.h"

class DummyDriver : public GenericDriver {
public:
    DummyDriver();
    ~DummyDriver() override;
    DummyDriver(const DummyDriver&) = delete;
    DummyDriver& operator=(const DummyDriver&) = delete;

    int LoadICDXML(std::string XMLfile_name, IGenericBusEqp* pBusUser) override;
    bool RegisterToBus(IGenericBusEqp* pBusUser) override;
    bool Start() override;
    bool Stop() override;
    bool Send(int msgId, unsigned char* data, size_t sz, int err_type) override;
    std::uint32_t GetClockPeriod() override;
    bool IsStarted() override;
    std::int32_t MessageSent() override;
    std::int32_t MessageRead() override;
    std::int32_t MessageError() override;
    int StartLog(int LogLevel, std::string FileLogName) override;
    void StopLog() override;
    std::string GetVersion() override;
    std::vector<std::string> GetErrorInjectionList() override;

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;
    struct FileHandle {
        explicit FileHandle(int f = -1) : fd(f) {}
        ~FileHandle() {
            if (fd >= 0) ::close(fd);
        }
        FileHandle(const FileHandle&) = delete;
        FileHandle& operator=(const FileHandle&) = delete;
        friend void swap(FileHandle& a, FileHandle& b) { std::swap(a.fd, b.fd); }
        int fd;
    };

    // One input line, taken apart.
    struct Record {
        enum Kind { None, WrongLine, NoBytes, Message } kind = None;
        unsigned int id = 0;
        std::vector<unsigned char> bytes;
        bool changed = false;  // its byte text differs from the previous record's
    };

    using Clock = std::chrono::steady_clock;

    static void sayStopped();
    void run();
    bool waitUntilStarted();
    void runClock();
    bool waitForTick(Clock::time_point due);
    void tick();
    void deliverRecord();
    Record takeRecord();
    void openInput();
    void readNextLine();
    bool outputWouldOverwrite(const std::string& output) const;
    void swapBlocks(std::vector<unsigned char>& bytes) const;
    bool writeOutput(int msgId, const unsigned char* data, size_t sz);
    void writeLog(const char* source, const unsigned int* id, const unsigned char* data, size_t sz);
    void tell(const std::string& failure);

    const std::uint32_t _clock_period_usec = 20000;
    // Both threads count: the worker its deliveries, callers their sends.
    std::atomic<std::int32_t> _msg_sent{0};
    std::atomic<std::int32_t> _msg_read{0};
    std::atomic<std::int32_t> _msg_err{0};

    File _fp_read;              // guarded by _input_mutex
    DriverOutputFile _fp_write;  // guarded by _output_mutex
    BusLogFile _log;             // guarded by _log_mutex
    // Under _output_mutex: the last message could not be written (told
    // once, until one is written again).
    bool _output_failing = false;

    std::atomic<IGenericBusEqp*> _equipment{nullptr};
    std::atomic<int> _log_level{0};
    Clock::time_point _log_start_time;  // guarded by _log_mutex

    // Input state and settings, guarded by _input_mutex: the worker reads
    // them on every tick while callers reload the settings or reopen files.
    std::fpos_t _start_pos{};
    std::string _in;           // the next input line, whole
    bool _has_record = false;  // _in holds a record line read ahead
    long _line_number = 0;       // of the line in _in, from 1
    long _first_record_line = 0;
    bool _replayed_once = false;  // the replay has started again at the first record
    FileHandle _description;      // the description the settings came from, held open
    std::string _file_in;
    std::string _file_out;
    std::string _file_description;  // the description the settings came from
    std::string cur_input_str_msg;
    std::string last_input_str_msg;
    const std::vector<std::string> error_injection_list{"DUMMY ERROR 0", "DUMMY ERROR 1"};
    DummyByteOrder _endianness = RAW_BYTE;
    std::size_t _data_block = 1;

    std::mutex _input_mutex;
    std::mutex _output_mutex;
    std::mutex _log_mutex;

    std::thread thread1;
    std::mutex mutex1;
    std::condition_variable cond1;
    bool _started = false;  // guarded by mutex1
    bool _ending = false;   // guarded by mutex1: the driver is being destroyed
};

#endif  // DUMMYDRIVER_H
