#include "TopLevelException.h"

#include "AppIdentity.h"
#include "FatalBox.h"
#include "TerminalSettings.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <new>

#include <ucontext.h>

bool TopLevelException::useMsgBox = false;

namespace {

// Room for the box of a GUI run, which runs a dialog on this stack.
constexpr std::size_t kAltStackSize = 8 * 1024 * 1024;
// Every other thread only writes the report (no box there): room enough.
constexpr std::size_t kThreadAltStackSize = 256 * 1024;
constexpr std::uintptr_t kGuardReach = 64 * 1024;

char g_title[256];
// The low end of the running thread's stack, to tell a stack overflow from
// other faults; 0 when unknown. Plain data, read by the signal handler.
thread_local std::uintptr_t t_stackLow = 0;
// Set by install(): from then on every thread started gets an alternate
// stack (see pthread_create below).
std::atomic<bool> g_everyThread{false};

// The Windows codes of the names the report uses.
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;
constexpr std::uint32_t kMisalignment = 0x80000002;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kArrayBounds = 0xC000008C;
constexpr std::uint32_t kFltDivide = 0xC000008E;
constexpr std::uint32_t kFltInexact = 0xC000008F;
constexpr std::uint32_t kFltInvalid = 0xC0000090;
constexpr std::uint32_t kFltOverflow = 0xC0000091;
constexpr std::uint32_t kFltUnderflow = 0xC0000093;
constexpr std::uint32_t kIntDivide = 0xC0000094;
constexpr std::uint32_t kIntOverflow = 0xC0000095;
constexpr std::uint32_t kPrivInstruction = 0xC0000096;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
// What Windows raises for a C++ exception.
constexpr std::uint32_t kCxxException = 0xE06D7363;

std::uintptr_t faultingInstruction(void* context)
{
    if (context == nullptr)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void writeAll(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void onTerminate()
{
    TopLevelException::report(TopLevelException::name(0, 0, false), 0);
}

void noteStackLow()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0)
        t_stackLow = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attr);
}

// The alternate signal stack of a thread the program started, in place for
// as long as the thread runs its own code; given back when that returns or
// the thread exits (pthread_exit unwinds through here too).
class ThreadAltStack
{
public:
    ThreadAltStack()
    {
        void* memory = mmap(nullptr, kThreadAltStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t ss{};
        ss.ss_sp = memory;
        ss.ss_size = kThreadAltStackSize;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(memory, kThreadAltStackSize);
            return;
        }
        _memory = memory;
    }
    ~ThreadAltStack()
    {
        if (_memory == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(_memory, kThreadAltStackSize);
    }
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

private:
    void* _memory = nullptr;
};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* runWithAltStack(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    noteStackLow();
    ThreadAltStack altStack;
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateThread systemCreateThread()
{
    static const auto create = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

} // namespace

// Every thread of the process starts here, whoever starts it: Qt's threads,
// std::thread (the dispatchers, drivers' and plug-ins' threads), Python's
// threading module and any library's own. The program's definition comes
// first in the process, so this one is used everywhere; it hands the thread
// to the system's function with an alternate signal stack of its own, so
// that a stack overflow on any thread gives the crash report.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                    void* (*routine)(void*), void* argument)
{
    const CreateThread create = systemCreateThread();
    if (create == nullptr)
        return EAGAIN;
    if (!g_everyThread.load(std::memory_order_acquire))
        return create(thread, attr, routine, argument);
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (start == nullptr)
        return create(thread, attr, routine, argument);
    const int result = create(thread, attr, &runWithAltStack, start);
    if (result != 0)
        delete start;
    return result;
}

TopLevelException::Naming TopLevelException::name(int signal, int code, bool nearStackLimit)
{
    switch (signal) {
    case SIGSEGV:
        if (nearStackLimit)
            return {"EXCEPTION_STACK_OVERFLOW", kStackOverflow};
        return {"EXCEPTION_ACCESS_VIOLATION", kAccessViolation};
    case SIGBUS:
        if (code == BUS_ADRALN)
            return {"EXCEPTION_DATATYPE_MISALIGNMENT", kMisalignment};
        return {"EXCEPTION_IN_PAGE_ERROR", kInPageError};
    case SIGILL:
        if (code == ILL_PRVOPC)
            return {"EXCEPTION_PRIV_INSTRUCTION", kPrivInstruction};
        return {"EXCEPTION_ILLEGAL_INSTRUCTION", kIllegalInstruction};
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return {"EXCEPTION_INT_DIVIDE_BY_ZERO", kIntDivide};
        case FPE_INTOVF: return {"EXCEPTION_INT_OVERFLOW", kIntOverflow};
        case FPE_FLTDIV: return {"EXCEPTION_FLT_DIVIDE_BY_ZERO", kFltDivide};
        case FPE_FLTOVF: return {"EXCEPTION_FLT_OVERFLOW", kFltOverflow};
        case FPE_FLTUND: return {"EXCEPTION_FLT_UNDERFLOW", kFltUnderflow};
        case FPE_FLTRES: return {"EXCEPTION_FLT_INEXACT_RESULT", kFltInexact};
        case FPE_FLTINV: return {"EXCEPTION_FLT_INVALID_OPERATION", kFltInvalid};
        case FPE_FLTSUB: return {"EXCEPTION_ARRAY_BOUNDS_EXCEEDED", kArrayBounds};
        default: break;
        }
        break;
    default:
        break;
    }
    return {"UNKNOWN EXCEPTION", kCxxException};
}

void TopLevelException::formatReport(char* out, std::size_t size, const char* timeText, const Naming& naming,
                                     std::uintptr_t address, bool msgBox)
{
    // glibc's "%p" prints its own "0x", so the address is printed as a
    // zero-padded hexadecimal number after the report's "0x".
    std::snprintf(out, size,
                  "%s\nFatal: Unhandled Exception %s 0x(%0X) at 0x%016" PRIXPTR
                  "\nPress %s to terminate this application",
                  timeText, naming.name, naming.code, address, msgBox ? "OK" : "any key");
}

void TopLevelException::report(const Naming& naming, std::uintptr_t address)
{
    static char text[1024];
    char timeText[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        asctime_r(&local, timeText);
    const bool box = useMsgBox;
    // The report is read on a terminal that echoes again.
    TerminalSettings::restore();
    formatReport(text, sizeof text, timeText, naming, address, box);
    writeAll("# ## CRITICAL ERROR ## #\n");
    writeAll(g_title);
    writeAll("\n");
    writeAll(text);
    writeAll("\n# ###################### #\n");
    if (box)
        showCrashBox(g_title, text);
    _exit(1);
}

void TopLevelException::Handler(int signal, siginfo_t* info, void* context)
{
    const auto faultAddress = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    const std::uintptr_t stackLow = t_stackLow;
    const bool nearStackLimit = signal == SIGSEGV && stackLow != 0 && faultAddress + kGuardReach >= stackLow &&
                                faultAddress < stackLow + kGuardReach;
    report(name(signal, info ? info->si_code : 0, nearStackLimit), faultingInstruction(context));
}

void TopLevelException::install()
{
    std::snprintf(g_title, sizeof g_title, "%s (%s) VERSION %s", QUORVEL_DESCRIPTION, QUORVEL_APPLICATION,
                  QUORVEL_VERSION_TEXT);

    noteStackLow();

    static char* altStack = new char[kAltStackSize];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &TopLevelException::Handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaction(signal, &action, nullptr);
    std::set_terminate(&onTerminate);
    g_everyThread.store(true, std::memory_order_release);
}
