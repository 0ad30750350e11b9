// The index of identifiers by which the binders and the control panel find
// the objects of a form: for every name it finds exactly what comparing the
// name with every identifier finds.

#include "QICDNameIndex.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

const QString kTag = QStringLiteral("___MESSAGETAG___");

// What the comparisons find: the positions of the keys whose key + marker
// begins (or stands in) the name.
std::multiset<int> byComparison(const QStringList& keys, const QString& name, const QString& marker, bool prefix)
{
    std::multiset<int> found;
    for (int k = 0; k < keys.size(); ++k) {
        const QString text = keys[k] + marker;
        if (prefix ? name.startsWith(text) : name.contains(text))
            found.insert(k);
    }
    return found;
}

QICDNameIndex<int> indexOf(const QStringList& keys, const QString& marker)
{
    QICDNameIndex<int> index(marker);
    for (int k = 0; k < keys.size(); ++k)
        index.add(keys[k], k);
    return index;
}

std::multiset<int> prefixMatches(const QICDNameIndex<int>& index, const QString& name)
{
    std::multiset<int> found;
    index.forEachPrefixOf(name, [&](int k) { found.insert(k); });
    return found;
}

std::set<int> containedMatches(const QICDNameIndex<int>& index, const QString& name)
{
    std::set<int> found;
    index.forEachContainedIn(name, [&](int k) { found.insert(k); });
    return found;
}

std::set<int> asSet(const std::multiset<int>& m) { return std::set<int>(m.begin(), m.end()); }

}  // namespace

TEST(NameIndex, FindsWhatTheComparisonsFind)
{
    // Keys that begin, end or hold one another or the marker, an empty one,
    // and the same key twice (two messages of one identifier).
    const QStringList keys{"A", "A_B", "A___MESSAGETAG___B", "", "B", "A_B", "AA", "speed", "max_speed", "é"};
    const QStringList names{
        "A___MESSAGETAG___",
        "A___MESSAGETAG___B___MESSAGETAG___",
        "A___MESSAGETAG___MESSAGETAG___",  // the marker overlapping itself
        "A_B___MESSAGETAG___x",
        "AA___MESSAGETAG___",
        "zA___MESSAGETAG___",
        "___MESSAGETAG___",
        "A___MESSAGETA",
        "A",
        "",
        "max_speed___MESSAGETAG___speed___MESSAGETAG___",
        "é___MESSAGETAG___",
        "B___MESSAGETAG___A___MESSAGETAG___A_B___MESSAGETAG___",
    };
    const QICDNameIndex<int> index = indexOf(keys, kTag);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(prefixMatches(index, name), byComparison(keys, name, kTag, true));
        EXPECT_EQ(containedMatches(index, name), asSet(byComparison(keys, name, kTag, false)));
    }
}

// Unit labels: a label holds "<field identifier>_unit"; the label of
// "max_speed" holds the text of "speed" too.
TEST(NameIndex, FindsTheFieldsAUnitLabelNames)
{
    const QStringList ids{"speed", "max_speed", "speed2", "s", "z"};
    const QICDNameIndex<int> index = indexOf(ids, "_unit");
    EXPECT_EQ(containedMatches(index, "max_speed_unit"), (std::set<int>{0, 1}));
    EXPECT_EQ(containedMatches(index, "speed2_unit"), (std::set<int>{2}));
    EXPECT_EQ(containedMatches(index, "speed_unit_speed_unit"), (std::set<int>{0}));
    EXPECT_EQ(containedMatches(index, "zs_unit"), (std::set<int>{3}));
    EXPECT_EQ(containedMatches(index, "speed_name"), (std::set<int>{}));
}

// Random names and keys over a small alphabet that meets the marker often.
TEST(NameIndex, AgreesWithTheComparisonsOnRandomNames)
{
    std::mt19937 random(40);
    const QStringList pieces{"A", "B", "_", "__", "___MESSAGETAG___", "MESSAGETAG", "_unit", "x"};
    auto text = [&](int most) {
        QString t;
        const int n = int(random() % (most + 1));
        for (int i = 0; i < n; ++i)
            t += pieces[int(random() % pieces.size())];
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        QStringList keys;
        for (int k = 0; k < 12; ++k)
            keys << text(3);
        for (const QString& marker : {kTag, QStringLiteral("_unit")}) {
            const QICDNameIndex<int> index = indexOf(keys, marker);
            for (int n = 0; n < 20; ++n) {
                const QString name = text(7);
                ASSERT_EQ(prefixMatches(index, name), byComparison(keys, name, marker, true))
                    << name.toStdString() << " round " << round;
                ASSERT_EQ(containedMatches(index, name), asSet(byComparison(keys, name, marker, false)))
                    << name.toStdString() << " round " << round;
            }
        }
    }
}
