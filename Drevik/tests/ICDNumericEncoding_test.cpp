/*
 * Checks how a keyword selects the transcoder installed on a numeric field. The tests build
 * fields, call setNumericEncoding with a value type, weight, offset and keyword, then look at the
 * answer, the encoder name and the printed lines, or at the bytes packed and unpacked. A refused
 * keyword answers false and leaves the present encoder in place, while one that names no built-in
 * encoding is accepted with a spare transcoder that cannot pack.
 */
#include "ICDNumericEncoding.h"

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"

using fieldtest::Bytes;

namespace {

struct KeywordCase {
    const char* what;
    ICDGenericMessageField* (*make)();
    const char* keyword;
    bool result;
    const char* encoder;  // name afterwards
};

// One plain function per type and width, so that its address fits the table's make pointer. The
// caller owns the new field, and its name "fld" appears in the messages expected below.
template <class T, unsigned width>
ICDGenericMessageField* field()
{
    return new ICDNumericMessageField<T>(0, width, "fld", T(0), T(1), T(1), T(0), false);
}

template <class T>
bool encode(ICDGenericMessageField* f, T weight, T offset, const char* keyword)
{
    return setNumericEncoding<T>(f, weight, offset, keyword);
}

TEST(NumericEncoding, KeywordsInstallTheirTranscoders)
{
    // Built-in keywords match in either case. Swaps need whole blocks that fit the value type: 24
    // bits of int are three 1-byte blocks within 4 bytes, so swapbyte passes, but they are no
    // whole number of 2-byte blocks, so swapword is refused.
    const KeywordCase cases[] = {
        {"BCD in capitals on double", field<double, 48>, "BCD", true, "BCD"},
        {"bcd on ushort", field<unsigned short, 16>, "bcd", true, "BCD"},
        {"sign_module", field<short, 16>, "sign_module", true, "CodeSigned"},
        {"real on 16-bit float", field<float, 16>, "real", false, "Default"},
        {"real on 32-bit float", field<float, 32>, "Real", true, "RealFloatingPoint"},
        {"real on 64-bit double", field<double, 64>, "real", true, "RealFloatingPoint"},
        {"real on int", field<int, 32>, "real", false, "Default"},
        {"swapbyte", field<unsigned int, 32>, "swapbyte", true, "SwapTranscoder"},
        {"swapword", field<unsigned int, 16>, "SwapWord", true, "SwapTranscoder"},
        {"swapbyte on 3 bytes of int", field<int, 24>, "swapbyte", true, "SwapTranscoder"},
        // Widths the swap would lose bits of: part bytes, more bytes than
        // the type, not whole blocks.
        {"swapword on 3 bytes", field<unsigned int, 24>, "swapword", false, "Default"},
        {"swapbyte on 4 bytes of ushort", field<unsigned short, 32>, "swapbyte", false, "Default"},
        {"swapword on 3 bytes of short", field<short, 24>, "swapword", false, "Default"},
        {"swapdword on 8 bytes of uint", field<unsigned int, 64>, "swapdword", false, "Default"},
        {"swapbyte on 12 bits", field<unsigned int, 12>, "swapbyte", false, "Default"},
        {"swapdword", field<long long, 64>, "swapdword", true, "SwapTranscoder"},
        {"expression", field<int, 16>, "=F_RAW*2", true, "String Expression"},
        {"= not first", field<int, 16>, "f_raw=2", true, "f_raw=2"},
        {"unknown keyword keeps its case", field<long, 16>, "MyCodec", true, "MyCodec"},
        {"empty keyword", field<int, 16>, "", true, "Default"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ICDGenericMessageField> f(c.make());
        bool result = false;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The table hides the value type behind the base pointer, so it is recovered here to pick
        // the matching instance. FAIL leaves the whole test at once, so a row of a kind without a
        // case, such as unsigned long, needs one added first.
        switch (f->getDataType()) {
        case ICD_DATATYPE__SHORT: result = encode<short>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__USHORT: result = encode<unsigned short>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__INT: result = encode<int>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__UINT: result = encode<unsigned int>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__LONG: result = encode<long>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__LONG64: result = encode<long long>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__FLOAT: result = encode<float>(f.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__DOUBLE: result = encode<double>(f.get(), 1, 0, c.keyword); break;
        default: FAIL() << c.what;
        }
        // GoogleTest allows one running capture per stream, so both must end before the next row
        // starts its own.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, result) << c.what;
        EXPECT_EQ(c.encoder, f->getEncoderName()) << c.what;
    }
}

TEST(NumericEncoding, MessagesOfRealAndUnknownKeywords)
{
    std::unique_ptr<ICDGenericMessageField> f(field<float, 16>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setNumericEncoding<float>(f.get(), 1, 0, "real"));
    EXPECT_EQ("Real Encoding on float shall use 32 bit length only\n", testing::internal::GetCapturedStderr());
    std::unique_ptr<ICDGenericMessageField> d(field<double, 32>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setNumericEncoding<double>(d.get(), 1, 0, "real"));
    EXPECT_EQ("Real Encoding on double shall use 64 bit length only\n", testing::internal::GetCapturedStderr());
    // 32 bits are four whole 1-byte blocks, but an unsigned short holds only 2 bytes, so the
    // length limit is what refuses this one.
    std::unique_ptr<ICDGenericMessageField> w(field<unsigned short, 32>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setNumericEncoding<unsigned short>(w.get(), 1, 0, "swapbyte"));
    EXPECT_EQ("Swap Encoding on field fld shall use whole blocks of 1 byte(s), at most 2 byte(s) long\n",
              testing::internal::GetCapturedStderr());
    // On an integer kind "real" is refused without a message. The field is still usable and takes
    // the unknown keyword next.
    std::unique_ptr<ICDGenericMessageField> i(field<int, 16>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setNumericEncoding<int>(i.get(), 1, 0, "real"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(setNumericEncoding<int>(i.get(), 1, 0, "Gray"));
    EXPECT_EQ("WARNING:: Encoder 'Gray' on field 'fld' shall be given by any plugin. Using spare one meantime .. \n",
              testing::internal::GetCapturedStdout());
    // Two bytes hold all 16 bits, so a short buffer cannot be the reason why the pack fails.
    Bytes bytes(2);
    ICDRawData raw = bytes.raw();
    EXPECT_FALSE(i->pack(&raw));  // the spare transcoder refuses everything
}

TEST(NumericEncoding, RefusalsWithoutAFieldOrOfOtherKinds)
{
    EXPECT_FALSE(setNumericEncoding<int>(nullptr, 1, 0, ""));
    ICDStringMessageField s(0, 16, "s", false);
    EXPECT_FALSE(setNumericEncoding<int>(&s, 1, 0, "bcd"));
    s.setType("boolean");
    EXPECT_FALSE(setNumericEncoding<int>(&s, 1, 0, "bcd"));
    // A transcoder of another value type is refused by the field.
    std::unique_ptr<ICDGenericMessageField> f(field<int, 16>());
    EXPECT_FALSE(setNumericEncoding<short>(f.get(), 1, 0, "swapbyte"));
    // The refused transcoder has not replaced the one the field started with.
    EXPECT_EQ("Default", f->getEncoderName());
}

TEST(NumericEncoding, SignModuleUsesTheSecondHighestBit)
{
    ICDNumericMessageField<short> f(0, 16, "s", -100, 100, 1, 0, false);
    ASSERT_TRUE(setNumericEncoding<short>(&f, 1, 0, "sign_module"));
    ASSERT_TRUE(f.set((short)-5));
    Bytes bytes(2);
    ICDRawData raw = bytes.raw();
    ASSERT_TRUE(f.pack(&raw));
    // Magnitude 5 stays in the low bits and the flag adds 0x4000, giving 0x4005, low byte first.
    // Bit 15 stays clear.
    EXPECT_EQ((std::vector<std::uint8_t>{0x05, 0x40}), bytes.bytes);  // sign flag in bit 14
}

TEST(NumericEncoding, ExpressionIsCaseInsensitiveAndUsesTheFieldsFigures)
{
    ICDNumericMessageField<double> f(0, 16, "e", 0, 100, 0.5, 10, false);
    ASSERT_TRUE(setNumericEncoding<double>(&f, 0.5, 10, "=F_RAW*F_LSB+F_OFF"));
    // The bytes are raw 4, low byte first, so the expression gives 4 * 0.5 + 10 = 12.
    Bytes bytes(std::vector<std::uint8_t>{4, 0});
    ASSERT_TRUE(f.unpack(bytes.raw()));
    EXPECT_EQ("12", f.get());
}

}  // namespace
