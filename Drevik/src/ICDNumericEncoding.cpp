#include "ICDNumericEncoding.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "ICDGenericMessageField.h"
#include "ICDNumericMessageField.h"
#include "icdabstractraw.h"
#include "icdascii.h"
#include "icdtranscoder.h"

namespace {

// Transcoders handed to numeric fields live until the process ends: a
// numeric field never releases what it is given, and fields themselves stay
// for the life of the process.
template <class X>
void keepForever(ICDGenericTranscoder<X>* transcoder)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<ICDGenericTranscoder<X>>> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.emplace_back(transcoder);
}

// Offers the transcoder to the field; a refused one is destroyed. A numeric
// field leaves ownership with us, any other kind takes it.
template <class X>
bool install(ICDGenericMessageField* field, ICDGenericTranscoder<X>* transcoder)
{
    if (!field->setEncodingFrom(transcoder)) {
        delete transcoder;
        return false;
    }
    if (dynamic_cast<ICDNumericMessageField<X>*>(field) != nullptr)
        keepForever(transcoder);
    return true;
}

template <class T>
bool installBcd(ICDGenericMessageField* field, _ICD__data_type_ type)
{
    // A float or double field always gets the floating kind, whatever T is.
    if (type == ICD_DATATYPE__FLOAT)
        return install<float>(field, new ICDBCDTranscoder<float>(6, "BCD"));
    if (type == ICD_DATATYPE__DOUBLE)
        return install<double>(field, new ICDBCDTranscoder<double>(12, "BCD"));
    return install<T>(field, new ICDBCDTranscoder<T>(0, "BCD"));
}

template <class T>
bool installReal(ICDGenericMessageField* field, _ICD__data_type_ type, unsigned int width, T weight,
                 T offset)
{
    if (type == ICD_DATATYPE__FLOAT) {
        if (width != 32) {
            std::cerr << "Real Encoding on float shall use 32 bit length only" << std::endl;
            return false;
        }
        return install<float>(field, new ICDRealFloatingPointTranscoder<float>(
                                         static_cast<float>(weight), static_cast<float>(offset),
                                         "RealFloatingPoint"));
    }
    if (type == ICD_DATATYPE__DOUBLE) {
        if (width != 64) {
            std::cerr << "Real Encoding on double shall use 64 bit length only" << std::endl;
            return false;
        }
        return install<double>(field, new ICDRealFloatingPointTranscoder<double>(
                                          static_cast<double>(weight), static_cast<double>(offset),
                                          "RealFloatingPoint"));
    }
    return false;
}

// The block swap reverses whole blocks of the field's bytes, at most as
// many bytes as T has: a width of part bytes, of bytes beyond T's size, or
// not a whole number of blocks would lose bits both ways (a 4-byte field of
// a 2-byte type held nothing but 0). A field of no bits sends nothing.
template <class T>
bool installSwap(ICDGenericMessageField* field, unsigned int width, T weight, T offset, unsigned long long block)
{
    const unsigned long long bytes = ICDAbstractRaw::getNumOfByte(width);
    if (width != 0 && (width % 8 != 0 || bytes > icd_value_traits<T>::bytes || bytes % block != 0)) {
        std::cerr << "Swap Encoding on field " << field->getName() << " shall use whole blocks of " << block
                  << " byte(s), at most " << icd_value_traits<T>::bytes << " byte(s) long" << std::endl;
        return false;
    }
    return install<T>(field, new ICDSwapTranscoder<T>(weight, offset, bytes, block, "SwapTranscoder"));
}

template <class T>
bool installExpression(ICDGenericMessageField* field, const std::string& expression)
{
    return install<T>(field, new ICDStringExprTranscoder<T>(
                                 expression, field->getBitWeigth(), field->getOffsetVal(),
                                 field->getRangeMin(), field->getRangeMax(), "String Expression"));
}

template <class T>
bool installSpare(ICDGenericMessageField* field, const std::string& keyword)
{
    std::cout << "WARNING:: Encoder '" << keyword << "' "
              << "on field '" << field->getName() << "' "
              << "shall be given by any plugin. "
              << "Using spare one meantime .. " << std::endl;
    return install<T>(field, new ICDSpareTranscoder<T>(keyword));
}

}  // namespace

template <class T>
bool setNumericEncoding(ICDGenericMessageField* field, T weight, T offset, std::string keyword)
{
    if (field == nullptr)
        return false;
    if (keyword.empty())
        return true;
    const unsigned int width = static_cast<unsigned int>(field->getLength());
    const _ICD__data_type_ type = field->getDataType();
    if (type < ICD_DATATYPE__SHORT || type > ICD_DATATYPE__DOUBLE)
        return false;

    const std::string word = icd_ascii_lower(keyword);
    if (word == "bcd")
        return installBcd<T>(field, type);
    if (word == "sign_module")
        return install<T>(field, new ICDCodeSignedTranscoder<T>(width == 0 ? 0 : width - 1, "CodeSigned"));
    if (word == "real")
        return installReal<T>(field, type, width, weight, offset);
    if (word == "swapbyte")
        return installSwap<T>(field, width, weight, offset, 1);
    if (word == "swapword")
        return installSwap<T>(field, width, weight, offset, 2);
    if (word == "swapdword")
        return installSwap<T>(field, width, weight, offset, 4);
    if (word[0] == '=')
        return installExpression<T>(field, word.substr(1));
    return installSpare<T>(field, keyword);
}

#define ICD_NUMERIC_ENCODING_INSTANCE(T) \
    template bool setNumericEncoding<T>(ICDGenericMessageField*, T, T, std::string);
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMERIC_ENCODING_INSTANCE)
#undef ICD_NUMERIC_ENCODING_INSTANCE
