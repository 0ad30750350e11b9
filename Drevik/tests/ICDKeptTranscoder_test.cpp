#include "ICDKeptTranscoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <thread>

#include "FieldTestSupport.h"
#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"
#include "ICDStringMessageField.h"
#include "icdtranscoder.h"

using fieldtest::Bytes;

namespace {

// Counts destructions into a counter the test owns, and reads its own
// members on every conversion so that converting with a destroyed one shows
// under the address sanitizer.
struct NumberTranscoder : ICDGenericTranscoder<unsigned int> {
    NumberTranscoder(std::atomic<int>* destroyed, unsigned int mark)
        : ICDGenericTranscoder<unsigned int>("t" + std::to_string(mark)),
          _destroyed(destroyed),
          _factor(1 + mark % 2)
    {
    }
    ~NumberTranscoder() override
    {
        if (_destroyed) _destroyed->fetch_add(1);
    }
    bool encode(unsigned int value, unsigned long long* raw) override
    {
        *raw = value / _factor;
        return !_label.empty();
    }
    bool decode(unsigned long long raw, unsigned int* value) override
    {
        *value = static_cast<unsigned int>(raw) * _factor;
        return !_label.empty();
    }
    bool decode(long long raw, unsigned int* value) override
    {
        return decode(static_cast<unsigned long long>(raw), value);
    }

    std::atomic<int>* _destroyed;
    const unsigned int _factor;
    const std::string _label = "a heap-allocated label, longer than any short-string buffer";
};

struct TextTranscoder : ICDStringTranscoder {
    TextTranscoder(std::atomic<int>* destroyed, unsigned int mark)
        : ICDStringTranscoder("t" + std::to_string(mark)), _destroyed(destroyed)
    {
    }
    ~TextTranscoder() override
    {
        if (_destroyed) _destroyed->fetch_add(1);
    }
    bool encode(std::string in, std::string* out) override
    {
        *out = in.substr(0, 1) + _label.substr(0, 1);
        return true;
    }
    bool decode(std::string in, std::string* out) override
    {
        *out = in + _label.substr(0, 0);
        return true;
    }

    std::atomic<int>* _destroyed;
    const std::string _label = "a heap-allocated label, longer than any short-string buffer";
};

// One field kind that owns its transcoder: how to make the field, offer it a
// transcoder of its own kind or of a kind it refuses, and convert once.
struct FieldKind {
    const char* name;
    const char* value;  // a text the field accepts
    std::function<std::unique_ptr<ICDGenericMessageField>()> make;
    // Offers a transcoder of the field's own kind, reporting its destruction.
    std::function<bool(ICDGenericMessageField&, std::atomic<int>*, unsigned int)> install;
    // Offers a transcoder the field refuses, owned by the caller.
    std::function<bool(ICDGenericMessageField&)> offerRefused;
};

void PrintTo(const FieldKind& kind, std::ostream* out) { *out << kind.name; }

std::map<std::string, unsigned int> twoValues()
{
    return {{"one", 1u}, {"two", 2u}};
}

bool installNumber(ICDGenericMessageField& field, std::atomic<int>* destroyed, unsigned int mark)
{
    return field.setEncodingFrom(static_cast<ICDGenericTranscoder<unsigned int>*>(
        new NumberTranscoder(destroyed, mark)));
}

bool installText(ICDGenericMessageField& field, std::atomic<int>* destroyed, unsigned int mark)
{
    return field.setEncodingFrom(static_cast<ICDStringTranscoder*>(new TextTranscoder(destroyed, mark)));
}

const FieldKind kKinds[] = {
    {"enumerated", "two",
     [] {
         auto values = twoValues();
         return std::unique_ptr<ICDGenericMessageField>(new ICDEnumMessageField(0, 8, "e", values, false));
     },
     installNumber,
     [](ICDGenericMessageField& field) {
         ICDDefaultTranscoder<int> refused(1, 0, "refused");
         return field.setEncodingFrom(&refused);
     }},
    {"boolean", "true",
     [] { return std::unique_ptr<ICDGenericMessageField>(new ICDBooleanMessageField(0, "b", false)); },
     installNumber,
     [](ICDGenericMessageField& field) {
         ICDDefaultStringTranscoder refused("refused");
         return field.setEncodingFrom(&refused);
     }},
    {"string", "t",
     [] { return std::unique_ptr<ICDGenericMessageField>(new ICDStringMessageField(0, 16, "s", false)); },
     installText,
     [](ICDGenericMessageField& field) {
         ICDDefaultTranscoder<unsigned int> refused(1, 0, "refused");
         return field.setEncodingFrom(&refused);
     }},
};

class FieldOwningItsTranscoder : public ::testing::TestWithParam<FieldKind> {};

// Packs and unpacks the field on one thread while the test thread replaces
// its transcoder many times: no conversion may run on a destroyed
// transcoder, and the field keeps converting throughout.
TEST_P(FieldOwningItsTranscoder, ConvertsWhileAnotherThreadReplacesTheTranscoder)
{
    const FieldKind& kind = GetParam();
    auto field = kind.make();
    ASSERT_TRUE(field->set(std::string(kind.value)));
    std::atomic<int> destroyed{0};
    ASSERT_TRUE(kind.install(*field, &destroyed, 0));

    std::atomic<bool> stop{false};
    std::atomic<long> conversions{0};
    std::thread converter([&] {
        Bytes bytes(2);
        ICDRawData raw = bytes.raw();
        while (!stop.load()) {
            field->pack(&raw);
            field->unpack(bytes.raw());
            field->getEncoderName();
            conversions.fetch_add(1);
        }
    });

    constexpr int kReplacements = 500;
    bool converting = true;
    bool installed = true;
    for (int i = 1; i <= kReplacements && converting && installed; ++i) {
        installed = kind.install(*field, &destroyed, static_cast<unsigned int>(i));
        // Let the converter take up the new transcoder before the next one.
        const long seen = conversions.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (conversions.load() == seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        converting = conversions.load() != seen;
    }
    stop.store(true);
    converter.join();

    ASSERT_TRUE(installed);
    EXPECT_TRUE(converting) << "the converting thread stopped making progress";
    EXPECT_EQ(0, destroyed.load()) << "a replaced transcoder was destroyed while the field lives";
    EXPECT_EQ("t" + std::to_string(kReplacements), field->getEncoderName());
    field.reset();
    EXPECT_EQ(kReplacements + 1, destroyed.load()) << "each transcoder is destroyed once, with the field";
}

// The transcoders a field was given stay alive until the field goes, each is
// destroyed exactly once then, also one handed over twice; a transcoder of a
// kind the field refuses changes nothing and stays the caller's.
TEST_P(FieldOwningItsTranscoder, KeepsReplacedTranscodersUntilItIsDestroyed)
{
    const FieldKind& kind = GetParam();
    auto field = kind.make();
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    ASSERT_TRUE(kind.install(*field, &first, 1));
    const std::string firstName = field->getEncoderName();

    // Refused: false, the name and the conversions unchanged.
    Bytes before(2);
    ICDRawData beforeRaw = before.raw();
    ASSERT_TRUE(field->set(std::string(kind.value)));
    ASSERT_TRUE(field->pack(&beforeRaw));
    EXPECT_FALSE(kind.offerRefused(*field));
    EXPECT_EQ(firstName, field->getEncoderName());
    Bytes after(2);
    ICDRawData afterRaw = after.raw();
    ASSERT_TRUE(field->pack(&afterRaw));
    EXPECT_EQ(before.bytes, after.bytes);
    EXPECT_EQ(0, first.load());

    ASSERT_TRUE(kind.install(*field, &second, 2));
    EXPECT_NE(firstName, field->getEncoderName());
    EXPECT_EQ(0, first.load());

    field.reset();
    EXPECT_EQ(1, first.load());
    EXPECT_EQ(1, second.load());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FieldOwningItsTranscoder, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<FieldKind>& info) { return std::string(info.param.name); });

// The same transcoder handed over again stays one kept object; null leaves
// the holder without a current transcoder but keeps what it owns.
TEST(KeptTranscoder, OwnsEachTranscoderOnceWhateverTheOrderOfReplacements)
{
    std::atomic<int> a{0};
    std::atomic<int> b{0};
    {
        auto* first = new TextTranscoder(&a, 1);
        auto* second = new TextTranscoder(&b, 2);
        ICDKeptTranscoder<ICDStringTranscoder> kept(first);
        EXPECT_EQ(first, kept.get());
        kept.replace(second);
        kept.replace(first);
        kept.replace(first);
        EXPECT_EQ(first, kept.get());
        kept.replace(nullptr);
        EXPECT_EQ(nullptr, kept.get());
        EXPECT_EQ(0, a.load());
        EXPECT_EQ(0, b.load());
    }
    EXPECT_EQ(1, a.load());
    EXPECT_EQ(1, b.load());
}

}  // namespace
