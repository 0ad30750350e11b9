#ifndef ICDCODINGMESSAGEFIELD_H
#define ICDCODINGMESSAGEFIELD_H

template <class T>
class ICDGenericTranscoder;
class ICDStringTranscoder;

// How a transcoder is installed on a field. A field accepts only the
// transcoder kind of its own value type and overrides that one overload; every
// other overload refuses (false) and keeps nothing, so the caller still owns
// what it offered.
class ICDCodingMessageField {
public:
    virtual bool setEncodingFrom(ICDGenericTranscoder<unsigned short>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<short>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<unsigned int>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<int>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<unsigned long>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<long>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<unsigned long long>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<long long>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<float>*) { return false; }
    virtual bool setEncodingFrom(ICDGenericTranscoder<double>*) { return false; }
    virtual bool setEncodingFrom(ICDStringTranscoder*) { return false; }

protected:
    // Never deleted through this interface.
    ~ICDCodingMessageField() = default;
};

#endif  // ICDCODINGMESSAGEFIELD_H
