#pragma once

#include <QHash>
#include <QString>
#include <QVector>

#include <set>
#include <utility>

// Finds the objects of a form by the identifiers their names are made of.
//
// The binders and the control panel look for names of the form
// "<identifier><marker>..." (or holding "<identifier><marker>" anywhere),
// where the marker stands right behind the identifier. Comparing every name
// with every identifier costs names x identifiers; but a name holds
// key + marker exactly where the marker occurs in it with key right before
// it, so the keys that can match a name are found from the places of the
// marker in that name alone, and looked up by hash. One pass over a form's
// names then finds what the comparisons find.
template <class Value>
class QICDNameIndex {
public:
    explicit QICDNameIndex(QString marker) : _marker(std::move(marker)) {}

    // Values of one key are visited in the order added.
    void add(const QString& key, Value value)
    {
        _values[key].append(std::move(value));
        _key_lengths.insert(key.size());
    }

    // Every value whose key followed by the marker begins `name`.
    template <class Visit>
    void forEachPrefixOf(const QString& name, Visit visit) const
    {
        for (int at = name.indexOf(_marker); at >= 0; at = name.indexOf(_marker, at + 1))
            visitKey(name.left(at), visit);
    }

    // Every value whose key followed by the marker stands anywhere in `name`.
    // A key found at several places is visited once for each.
    template <class Visit>
    void forEachContainedIn(const QString& name, Visit visit) const
    {
        for (int at = name.indexOf(_marker); at >= 0; at = name.indexOf(_marker, at + 1))
            for (int length : _key_lengths) {
                if (length > at)
                    break;
                visitKey(name.mid(at - length, length), visit);
            }
    }

private:
    template <class Visit>
    void visitKey(const QString& key, Visit& visit) const
    {
        const auto found = _values.constFind(key);
        if (found == _values.constEnd())
            return;
        for (const Value& value : *found)
            visit(value);
    }

    QString _marker;
    QHash<QString, QVector<Value>> _values;
    std::set<int> _key_lengths;  // ascending
};
