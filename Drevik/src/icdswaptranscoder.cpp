#include <iostream>

#include "icdtranscoder.h"

template <class T>
ICDSwapTranscoder<T>::ICDSwapTranscoder(T lsb, T offset, unsigned long long byteCount,
                                        unsigned long long blockSize, const std::string& name)
    : ICDDefaultTranscoder<T>(lsb, offset, name), _byte_count(byteCount), _block_size(blockSize) {}

namespace {

// The k lowest blocks of `in` in reverse order, for blocks of 1, 2 or 4
// bytes: a byte swap puts them at the top in reverse byte order, restoring
// the byte order inside each block leaves them reversed block by block.
unsigned long long reverseAlignedBlocks(unsigned long long in, unsigned long long b, unsigned width) {
    unsigned long long x = __builtin_bswap64(in);
    if (b >= 2) x = ((x >> 8) & 0x00FF00FF00FF00FFULL) | ((x & 0x00FF00FF00FF00FFULL) << 8);
    if (b >= 4) x = ((x >> 16) & 0x0000FFFF0000FFFFULL) | ((x & 0x0000FFFF0000FFFFULL) << 16);
    return x >> (64 - width);
}

}  // namespace

template <class T>
bool ICDSwapTranscoder<T>::reverse(unsigned long long in, bool signFill, unsigned long long* out) const {
    const unsigned long long b = _block_size;
    if (b == 0) {
        std::cerr << "blk must be greater than zero" << std::endl;
        return false;
    }
    if (b >= 8) return false;  // a block of 8 bytes has no block mask
    const unsigned long long typeBytes = icd_value_traits<T>::bytes;
    // A field narrower or wider than T works on what is left over T's size.
    const unsigned long long n = _byte_count == typeBytes ? _byte_count : _byte_count % typeBytes;
    const unsigned long long blocks = n / b;
    const unsigned blockBits = static_cast<unsigned>(8 * b);
    const unsigned width = static_cast<unsigned>(blocks) * blockBits;  // at most 64

    const bool signedBlock = b == 1 || b == 2 || b == 4;
    const bool negative = signFill && signedBlock && ((in >> (blockBits - 1)) & 1U) != 0;
    const unsigned long long fill = negative ? ~0ULL : 0ULL;
    if (blocks == 0) {
        *out = fill;
        return true;
    }
    unsigned long long reversed = 0;
    if (signedBlock) {
        reversed = reverseAlignedBlocks(in, b, width);
    } else {
        const unsigned long long blockMask = (1ULL << blockBits) - 1;
        for (unsigned long long k = 0; k < blocks; ++k) {
            reversed = (reversed << blockBits) | (in & blockMask);
            in >>= blockBits;
        }
    }
    *out = width >= 64 ? reversed : (fill << width) | reversed;
    return true;
}

template <class T>
bool ICDSwapTranscoder<T>::encode(T value, unsigned long long* raw) {
    unsigned long long linear = 0;
    if (raw == nullptr || !ICDDefaultTranscoder<T>::encode(value, &linear)) return false;
    return reverse(linear, true, raw);
}

template <class T>
bool ICDSwapTranscoder<T>::decode(unsigned long long raw, T* value) {
    unsigned long long reversed = 0;
    if (value == nullptr || !reverse(raw, false, &reversed)) return false;
    return ICDDefaultTranscoder<T>::decode(reversed, value);
}

template <class T>
bool ICDSwapTranscoder<T>::decode(long long raw, T* value) {
    unsigned long long reversed = 0;
    if (value == nullptr || !reverse(static_cast<unsigned long long>(raw), true, &reversed)) return false;
    return ICDDefaultTranscoder<T>::decode(static_cast<long long>(reversed), value);
}

#define ICD_INSTANTIATE(T) template class ICDSwapTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
