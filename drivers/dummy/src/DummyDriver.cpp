#include "DummyDriver.h"

#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "DummyDriverLibrary.h"
#include "DriverFileLock.h"
#include "DummyRecordLine.h"
#include "DummyTickSchedule.h"

namespace {

const char kLogHeader[] = "#[Time] [Source] [Id]:Bytes [0..n]\n";
const char kHexDigits[] = "0123456789ABCDEF";
// The equipment takes message lengths in 16 bits.
constexpr std::size_t kLongestMessage = 0xFFFF;

// One whole line, its line end kept, however long it is and whatever bytes
// (NULs too) it holds. False at the end of the file.
bool readLine(std::FILE* fp, std::string& line) {
    line.clear();
    char* buffer = nullptr;
    std::size_t capacity = 0;
    const ssize_t size = ::getline(&buffer, &capacity, fp);
    if (size > 0) line.assign(buffer, static_cast<std::size_t>(size));
    std::free(buffer);
    return size > 0;
}

// True when both names lead to one file (links and other spellings
// included); false when either does not exist.
bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

void appendHexBytes(std::string& line, const unsigned char* data, std::size_t sz) {
    for (std::size_t i = 0; i < sz; ++i) {
        line += kHexDigits[data[i] >> 4];
        line += kHexDigits[data[i] & 0xF];
        line += ' ';
    }
}

// Milliseconds since the log started as the log writes them: the elapsed
// microseconds as a float, divided by 1000, printed like "%8f" in the C
// locale whatever the process locale is.
std::string formatLogTime(std::chrono::steady_clock::duration elapsed) {
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    const float msec = static_cast<float>(usec) / 1000;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(msec),
                                   std::chars_format::fixed, 6).ptr;
    std::string field(text, end);
    if (field.size() < 8) field.insert(0, 8 - field.size(), ' ');
    return field;
}

}  // namespace

DummyDriver::DummyDriver() {
    sayStopped();
    thread1 = std::thread(&DummyDriver::run, this);
}

// Said by whoever stops the bus, before the stop returns: from the worker it
// could land anywhere in what a script prints next, even inside its line.
void DummyDriver::sayStopped() {
    std::fflush(stdout);
    std::fputs("DummyDriver:: bus Stopped...\n", stdout);
}

DummyDriver::~DummyDriver() {
    // End the worker first: a tick in progress may still be reading the input
    // or writing the log, so the files are closed (by their members) only
    // once it has finished.
    {
        std::lock_guard<std::mutex> lock(mutex1);
        _started = false;
        _ending = true;
    }
    cond1.notify_all();
    if (thread1.joinable()) thread1.join();
}

// ---- settings and files ----------------------------------------------------

namespace {

// Takes the shared lock on a file the driver reads. An output of another
// interface of this run that has not written yet leaves the file to it, and
// that is told. False, with the holder, when a writer keeps it.
bool holdForReading(int fd, std::string* holder = nullptr) {
    std::string who;
    if (DriverFileLock::take(fd, DriverFileLock::Shared, &who)) return true;
    std::string output;
    if (who == "this run" && DriverOutputFile::yieldToReader(fd, &output)) {
        std::cerr << ("DummyDriver:: output " + output + " not opened: another interface reads it\n")
                  << std::flush;
        if (DriverFileLock::take(fd, DriverFileLock::Shared, &who)) return true;
    }
    if (holder) *holder = who;
    return false;
}

}  // namespace

int DummyDriver::LoadICDXML(std::string XMLfile_name, IGenericBusEqp*) {
    DummySettings settings;
    if (!settings.read(XMLfile_name)) return -1;

    // Held open under a shared lock while the driver uses it: no output of
    // this run or another one empties it.
    FileHandle description(::open(XMLfile_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (description.fd >= 0) holdForReading(description.fd);

    std::string report;
    {
        std::lock_guard<std::mutex> lock(_input_mutex);
        swap(_description, description);
        _file_in = settings.input;
        _file_out = settings.output;
        _file_description = XMLfile_name;
        if (settings.byteOrder) {
            _endianness = *settings.byteOrder;
            _data_block = blockLengthOf(_endianness);
        }
        report = "[DummyDriver] \n"
                 "filename   = " + XMLfile_name + "\n"
                 "input      = " + _file_in + "\n"
                 "output     = " + _file_out + "\n"
                 "endianness = " + byteOrderWord(_endianness) + "\n"
                 "blocks     = " + std::to_string(_data_block) + "\n"
                 "handler    = 0\n"
                 "clockPeriod= " + std::to_string(_clock_period_usec) + "\n\n";
    }
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

bool DummyDriver::RegisterToBus(IGenericBusEqp* pBusUser) {
    _equipment = pBusUser;
    if (!pBusUser) return false;

    std::string output;
    bool overwrites = false;
    {
        std::lock_guard<std::mutex> lock(_input_mutex);
        openInput();
        output = _file_out;
        overwrites = outputWouldOverwrite(output);
    }
    std::lock_guard<std::mutex> lock(_output_mutex);
    _fp_write.close();
    _output_failing = false;
    if (output.empty()) return true;
    if (overwrites) {
        // Opened for writing, the file would be emptied: refused like an
        // output that cannot be opened.
        std::cerr << ("DummyDriver:: output " + output +
                      " is the input or the description file; not opened\n")
                  << std::flush;
        return false;
    }
    if (_fp_write.open(output)) return true;
    std::cerr << ("DummyDriver:: output " + output + " not opened: " + _fp_write.error() + "\n")
              << std::flush;
    return false;
}

// Whether the output names the replayed input or the description itself.
// Called under _input_mutex.
bool DummyDriver::outputWouldOverwrite(const std::string& output) const {
    return sameFile(output, _file_in) || sameFile(output, _file_description);
}

// Opens the input named by the settings, skips its leading comment lines and
// reads the first record ahead. An input that another interface or run
// writes is not replayed, and that is told. Called under _input_mutex.
void DummyDriver::openInput() {
    _fp_read.reset();
    _has_record = false;
    _replayed_once = false;
    _line_number = 0;
    if (_file_in.empty()) return;
    _fp_read.reset(std::fopen(_file_in.c_str(), "re"));
    if (!_fp_read) return;
    std::string holder;
    if (!holdForReading(fileno(_fp_read.get()), &holder)) {
        _fp_read.reset();
        std::cerr << ("DummyDriver:: input " + _file_in + " not replayed: " +
                      (holder == "this run" ? "another interface" : holder) + " writes it\n")
                  << std::flush;
        return;
    }
    for (;;) {
        std::fpos_t lineStart;
        std::fgetpos(_fp_read.get(), &lineStart);
        if (!readLine(_fp_read.get(), _in)) return;  // no record at all
        ++_line_number;
        if (_in[0] != '#') {
            _start_pos = lineStart;
            _first_record_line = _line_number;
            _has_record = true;
            return;
        }
    }
}

// Reads the line after the current one into _in; at the end of the file the
// replay starts again at the first record. Called under _input_mutex.
void DummyDriver::readNextLine() {
    std::FILE* fp = _fp_read.get();
    if (readLine(fp, _in)) {
        ++_line_number;
        return;
    }
    std::fsetpos(fp, &_start_pos);
    _has_record = readLine(fp, _in);
    _line_number = _first_record_line;
    _replayed_once = true;
}

// ---- bus state ---------------------------------------------------------------

bool DummyDriver::Start() {
    {
        std::lock_guard<std::mutex> lock(_output_mutex);
        _fp_write.claim();
    }
    {
        std::lock_guard<std::mutex> lock(mutex1);
        _started = true;
    }
    cond1.notify_all();
    return true;
}

bool DummyDriver::Stop() {
    bool wasStarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex1);
        wasStarted = _started;
        _started = false;
    }
    if (wasStarted) sayStopped();
    // The worker need not sit out the rest of its period.
    cond1.notify_all();
    return true;
}

bool DummyDriver::IsStarted() {
    std::lock_guard<std::mutex> lock(mutex1);
    return _started;
}

std::uint32_t DummyDriver::GetClockPeriod() { return _clock_period_usec; }
std::int32_t DummyDriver::MessageSent() { return _msg_sent; }
std::int32_t DummyDriver::MessageRead() { return _msg_read; }
std::int32_t DummyDriver::MessageError() { return _msg_err; }

std::string DummyDriver::GetVersion() {
    return std::to_string(1) + "." + std::to_string(1) + "." + std::to_string(0);
}

std::vector<std::string> DummyDriver::GetErrorInjectionList() {
    return error_injection_list;
}

// ---- worker ------------------------------------------------------------------

void DummyDriver::run() {
    while (waitUntilStarted()) runClock();
}

// Waits while the bus is stopped. False when the driver is being destroyed.
bool DummyDriver::waitUntilStarted() {
    std::unique_lock<std::mutex> lock(mutex1);
    cond1.wait(lock, [this] { return _started || _ending; });
    return !_ending;
}

// Ticks from now on, on a grid of clock periods, until the bus stops or the
// driver ends. Each wait runs to the next point of the grid, not for a
// period: what a tick costs, and how a wait rounds, never add up.
void DummyDriver::runClock() {
    DummyTickSchedule schedule(std::chrono::microseconds(_clock_period_usec), Clock::now());
    do {
        tick();
        schedule.advance(Clock::now());
    } while (waitForTick(schedule.next()));
}

// Waits until `due`. False when the bus stopped or the driver is being
// destroyed meanwhile.
bool DummyDriver::waitForTick(Clock::time_point due) {
    std::unique_lock<std::mutex> lock(mutex1);
    cond1.wait_until(lock, due, [this] { return !_started || _ending; });
    return _started && !_ending;
}

void DummyDriver::tick() {
    deliverRecord();
    if (IGenericBusEqp* equipment = _equipment) equipment->OnBusClock();
}

// Takes the record read ahead apart and moves on to the next line. A line
// that is not a record is told with its number the first time the replay
// meets it; on later rounds it is only counted.
DummyDriver::Record DummyDriver::takeRecord() {
    Record record;
    std::string told;
    {
        std::lock_guard<std::mutex> lock(_input_mutex);
        if (!_fp_read || !_has_record) return record;

        DummyRecordLine line = DummyRecordLine::parse(_in);
        cur_input_str_msg = line.byteText;
        if (line.kind == DummyRecordLine::NotARecord) {
            record.kind = Record::WrongLine;
            if (!_replayed_once) {
                told = "line " + std::to_string(_line_number) + " of " + _file_in +
                       " is not a record; counted as an error";
            }
        } else if (line.kind == DummyRecordLine::NoBytes || line.bytes.size() > kLongestMessage) {
            // More bytes than a 16-bit length carries is a wrong size too.
            record.kind = Record::NoBytes;
        } else {
            record.kind = Record::Message;
            record.id = line.id;
            record.bytes = std::move(line.bytes);
            record.changed = cur_input_str_msg != last_input_str_msg;
            last_input_str_msg = cur_input_str_msg;
            swapBlocks(record.bytes);
        }
        readNextLine();
    }
    if (!told.empty()) std::cerr << ("DummyDriver:: " + told + "\n") << std::flush;
    return record;
}

// Big-endian orders swap the bytes inside each whole block; a trailing
// partial block stays as it is.
void DummyDriver::swapBlocks(std::vector<unsigned char>& bytes) const {
    if (_endianness != BIG_ENDIAN_16 && _endianness != BIG_ENDIAN_32) return;
    const std::size_t block = _data_block;
    for (std::size_t start = 0; start + block <= bytes.size(); start += block) {
        std::reverse(bytes.begin() + start, bytes.begin() + start + block);
    }
}

void DummyDriver::deliverRecord() {
    Record record = takeRecord();
    IGenericBusEqp* equipment = _equipment;
    switch (record.kind) {
    case Record::None:
        return;
    case Record::WrongLine:
        ++_msg_err;
        return;
    case Record::NoBytes:
        if (equipment) equipment->OnBusError("Wrong Size On Message", BUS_ERROR_MEDIUM);
        writeLog("<<ER>>", nullptr, nullptr, 0);
        ++_msg_err;
        return;
    case Record::Message:
        break;
    }

    std::string shown;
    appendHexBytes(shown, record.bytes.data(), record.bytes.size());
    shown += '\n';
    std::fputs(shown.c_str(), stdout);

    if (equipment) {
        const auto length = static_cast<unsigned short>(record.bytes.size());
        if (equipment->OnMessageReceive(record.id, record.bytes.data(), length)) {
            ++_msg_read;
        } else {
            ++_msg_err;
            equipment->OnBusError("Malformed Message", BUS_ERROR_LOW);
        }
    }
    if (_log_level == 3 || record.changed)
        writeLog("<<RX>>", &record.id, record.bytes.data(), record.bytes.size());
}

// ---- sending -----------------------------------------------------------------

// A message whose bytes could not be written to the output was not sent: it
// is counted as an error, not logged, and answered false.
bool DummyDriver::Send(int msgId, unsigned char* data, size_t sz, int err_type) {
    IGenericBusEqp* equipment = _equipment;
    if (equipment) equipment->OnChangeStateRequest(STATE_REQUEST_SUSPEND);
    const bool written = data == nullptr || writeOutput(msgId, data, sz);
    if (!written) {
        ++_msg_err;
    } else {
        const auto id = static_cast<unsigned int>(msgId);
        writeLog("[TX]", data ? &id : nullptr, data, sz);
        if (err_type < 0) {
            ++_msg_sent;
        } else {
            ++_msg_err;
            if (equipment) equipment->OnBusError("ERROR injected", BUS_ERROR_LOW);
        }
    }
    uswait_simple(2000);
    if (equipment) equipment->OnChangeStateRequest(STATE_REQUEST_RESUME);
    return written;
}

// Appends a sent message to the output, whole or not at all. Without an
// output file (none named, or it could not be opened, which registration
// reported) the message goes nowhere and counts as sent.
bool DummyDriver::writeOutput(int msgId, const unsigned char* data, size_t sz) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(_output_mutex);
        if (!_fp_write.isOpen() || _fp_write.append(data, sz)) {
            _output_failing = false;
            return true;
        }
        if (!_output_failing) {
            failure = "message " + std::to_string(msgId) + " not written to " + _fp_write.path() +
                      ": " + _fp_write.error();
        }
        _output_failing = true;
    }
    if (!failure.empty()) tell(failure);
    return false;
}

// On the error stream and to the equipment, which keeps it as its last bus
// error (the control panel lists it).
void DummyDriver::tell(const std::string& failure) {
    std::cerr << ("DummyDriver:: " + failure + "\n") << std::flush;
    if (IGenericBusEqp* equipment = _equipment) equipment->OnBusError(failure, BUS_ERROR_HIGH);
}

// ---- bus log -----------------------------------------------------------------

int DummyDriver::StartLog(int LogLevel, std::string FileLogName) {
    if (FileLogName.empty()) return 0;
    std::string failure;
    int answer;
    {
        std::lock_guard<std::mutex> lock(_log_mutex);
        answer = _log.start(FileLogName, kLogHeader, &failure);
        if (answer == BusLogFile::kStarted) {
            _log_level = LogLevel;
            _log_start_time = Clock::now();
        }
    }
    if (!failure.empty()) tell(failure);
    return answer;
}

void DummyDriver::StopLog() {
    std::string told;
    {
        std::lock_guard<std::mutex> lock(_log_mutex);
        told = _log.stop();
    }
    if (!told.empty()) tell(told);
}

// One whole line, so the lines of the worker and of senders never mix. With a
// null `data` the line has neither identifier nor bytes. Identifiers are
// written unsigned: 4294967295 is not -1.
// A line that cannot be written is left out whole; the first one of a log
// is told, the count when the log stops.
void DummyDriver::writeLog(const char* source, const unsigned int* id, const unsigned char* data,
                           size_t sz) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(_log_mutex);
        if (!_log.isOpen()) return;
        std::string line = formatLogTime(Clock::now() - _log_start_time);
        line += ' ';
        line += source;
        if (data) {
            line += " [" + std::to_string(id ? *id : 0) + "]:";
            appendHexBytes(line, data, sz);
        }
        line += '\n';
        if (_log.append(line, &failure)) return;
    }
    if (!failure.empty()) tell(failure);
}
