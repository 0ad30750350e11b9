#ifndef ICDKEPTTRANSCODER_H
#define ICDKEPTTRANSCODER_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The transcoder a field converts with, for the fields that own theirs.
//
// A script may install a new transcoder while a driver thread is decoding
// with the current one. Replacing is therefore one atomic store of the
// pointer, and a replaced transcoder is not destroyed at once: every
// transcoder handed over stays alive until this object (the field) is
// destroyed, so a conversion that loaded the old pointer finishes on a live
// object. Replacements are rare (a description, a plug-in's set-up), so the
// kept ones cost little.
template <class Transcoder>
class ICDKeptTranscoder {
public:
    explicit ICDKeptTranscoder(Transcoder* initial = nullptr) { replace(initial); }
    ICDKeptTranscoder(const ICDKeptTranscoder&) = delete;
    ICDKeptTranscoder& operator=(const ICDKeptTranscoder&) = delete;

    // The transcoder to convert with now, or null.
    Transcoder* get() const { return _current.load(std::memory_order_acquire); }

    // Takes ownership of `transcoder` (null leaves the field without one).
    // Handing over one that is already kept only makes it current again.
    void replace(Transcoder* transcoder)
    {
        std::lock_guard<std::mutex> guard(_kept_lock);
        if (transcoder != nullptr && !isKept(transcoder))
            _kept.emplace_back(transcoder);
        // Release: a converting thread that loads the pointer sees the
        // transcoder fully built.
        _current.store(transcoder, std::memory_order_release);
    }

private:
    bool isKept(const Transcoder* transcoder) const
    {
        return std::any_of(_kept.begin(), _kept.end(),
                           [transcoder](const auto& kept) { return kept.get() == transcoder; });
    }

    std::atomic<Transcoder*> _current{nullptr};
    std::mutex _kept_lock;  // serialises replacements; guards _kept
    std::vector<std::unique_ptr<Transcoder>> _kept;
};

#endif  // ICDKEPTTRANSCODER_H
