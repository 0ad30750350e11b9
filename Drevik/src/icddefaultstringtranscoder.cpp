#include "icdtranscoder.h"

ICDDefaultStringTranscoder::ICDDefaultStringTranscoder(const std::string& name) : ICDStringTranscoder(name) {}

bool ICDDefaultStringTranscoder::encode(std::string in, std::string* out) {
    if (out == nullptr) return false;
    out->swap(in);  // the copy was made at the call; no allocation here
    return true;
}

bool ICDDefaultStringTranscoder::decode(std::string in, std::string* out) {
    if (out == nullptr) return false;
    out->swap(in);
    return true;
}
