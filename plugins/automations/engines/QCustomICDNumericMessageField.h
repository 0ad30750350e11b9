#ifndef QCUSTOMICDNUMERICMESSAGEFIELD_H
#define QCUSTOMICDNUMERICMESSAGEFIELD_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ICDNumericMessageField.h"

// A numeric field made over other fields of its message (its inputs): its
// raw value is the concatenation of the inputs' bits, the first input giving
// the least significant ones, and its engineering value follows its own
// range, weight and offset.
//
// The field occupies no bits of its own (start 0, width 0). Packing it
// converts its value to the joined raw value through an inner field as wide
// as all inputs together, writes each input's share into the input's bits of
// the message's bytes, and has every input read its new bits back. Unpacking
// it gathers the inputs' bits into one raw value and decodes that.
//
// The inputs are fields of the same message and outlive this field. The
// joined value passes through one 64-bit number: a field whose inputs add up
// to more than 64 bits writes nothing and decodes nothing (the junction never
// makes one).
//
// Threads. Packing runs in a commit (the message's buffer lock held),
// unpacking in a reception (which does not take that lock); both use the
// scratch record and the inner field, so they are serialised by a lock of
// this field, always taken inside the message's locks.
// What every joined field is, whatever its numeric type. A junction joins
// fields of the message's own, never another junction's joined field, which
// goes away whenever that junction stops.
class JoinedMessageField {
public:
    static bool isJoined(const ICDGenericMessageField* field)
    {
        return dynamic_cast<const JoinedMessageField*>(field) != nullptr;
    }
    // Takes the value the inputs' bits in `data` (the message's bytes)
    // carry, as a reception does, but tells a change only when the value
    // held changes. False when the bits carry no value of the field.
    virtual bool takeCarried(ICDRawData data) = 0;

protected:
    ~JoinedMessageField() = default;
};

template <class T>
class QCustomICDNumericMessageField : public ICDNumericMessageField<T>, public JoinedMessageField {
public:
    // The inputs in junction order; the first gives the lowest bits.
    using Inputs = std::vector<ICDGenericMessageField*>;

    QCustomICDNumericMessageField(Inputs inputs, std::string name, T rangeMin, T rangeMax, T weight, T offset,
                                  bool readOnly);
    ~QCustomICDNumericMessageField() override;

    using ICDNumericMessageField<T>::set;
    // The field holds only what its inputs' bits, joined, carry: a value is
    // held as the joined bits give it back, and one beyond them is refused
    // (a text with a line naming the junction and what it holds), so what
    // the field shows is what its inputs send.
    bool set(T value) override { return setCarried(value, nullptr); }
    bool set(std::string text) override;
    // The ends of what the joined bits carry (the field itself has no bits).
    double getBoundMin() override { return _internal->getBoundMin(); }
    double getBoundMax() override { return _internal->getBoundMax(); }

    // Always true: a value the joined width cannot carry is not written (the
    // inputs get the last value that could be), and nothing inside is reported.
    bool pack(ICDRawData* data) override;
    // The inner field's decoding result.
    bool unpack(ICDRawData data) override;
    bool takeCarried(ICDRawData data) override;

    const Inputs& inputs() const { return _inputs; }
    // The inputs' bit lengths added up.
    unsigned long long totalWidth() const { return _total; }

    static constexpr unsigned long long kMaxWidth = 64;

private:
    // Holds `value` as the joined bits carry it. A refusal is told for a
    // text set (`text`, as given), as the core's numeric field tells it.
    bool setCarried(T value, const std::string* text);
    void tellRefused(const std::string& text);
    std::string endText(double end);
    // Whether the inputs' bits carry the value: there are some, and no more
    // than one number holds.
    bool carriesValues() const { return _total != 0 && _total <= kMaxWidth; }
    bool readValue(T* out);
    // The inputs' bits in `data`, joined, the first input's lowest.
    unsigned long long gather(const ICDRawData& data);
    unsigned long long readScratch() const;
    void writeScratch(unsigned long long value);

    const Inputs _inputs;
    unsigned long long _total = 0;
    std::vector<unsigned char> _buffer;  // the scratch record's bytes
    ICDRawData _raw;
    std::unique_ptr<ICDNumericMessageField<T>> _internal;
    std::mutex _scratch_lock;  // guards _buffer, _raw and _internal
};

// The nine instances live in the automations library (float has none).
#define QCUSTOM_NUMERIC_FIELD_TYPES(X) \
    X(double)                          \
    X(short)                           \
    X(unsigned short)                  \
    X(int)                             \
    X(unsigned int)                    \
    X(long)                            \
    X(unsigned long)                   \
    X(long long)                       \
    X(unsigned long long)

#define QCUSTOM_NUMERIC_FIELD_EXTERN(T) extern template class QCustomICDNumericMessageField<T>;
QCUSTOM_NUMERIC_FIELD_TYPES(QCUSTOM_NUMERIC_FIELD_EXTERN)
#undef QCUSTOM_NUMERIC_FIELD_EXTERN

#endif  // QCUSTOMICDNUMERICMESSAGEFIELD_H
