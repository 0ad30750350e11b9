/*
 * Gives the tests a QObject whose members can be reached by name through Qt's meta-object and
 * whose fields show afterwards what arrived. Integers passed to add() and take() gather in one
 * list in call order, and the methods that note the current thread let a test see where a call
 * ran. A second type runs a function supplied by the test inside its slot, so the caller stays
 * there until that function returns.
 */
#pragma once
// A test object whose slots, invokable methods, signals and properties record
// what reaches them.

#include <QColor>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThread>

#include <functional>

class Probe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(uint level READ level WRITE setLevel)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(QRect area READ area WRITE setArea)
    Q_PROPERTY(QColor colour READ colour WRITE setColour)
    Q_PROPERTY(int fixed READ fixed)
    Q_PROPERTY(QObject* partner READ partner WRITE setPartner)

public:
    explicit Probe(QObject* parent = nullptr) : QObject(parent) {}

    int count() const { return m_count; }
    void setCount(int count)
    {
        m_count = count;
        // Emitted on every call, even when the value is the one already held.
        emit countChanged(count);
    }
    uint level() const { return m_level; }
    void setLevel(uint level) { m_level = level; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QRect area() const { return m_area; }
    void setArea(const QRect& area) { m_area = area; }
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour) { m_colour = colour; }
    int fixed() const { return 7; }
    QObject* partner() const { return m_partner; }
    // Kept as a plain pointer: the partner is not owned and must outlive its use here.
    void setPartner(QObject* partner) { m_partner = partner; }

    Q_INVOKABLE void add(int a, int b)
    {
        received << a << b;
        thread = QThread::currentThread();
    }
    Q_INVOKABLE int twice(int value) const { return 2 * value; }
    // Above 2147483647, so a conversion through a signed 32-bit int would show as -294967296.
    Q_INVOKABLE uint big() const { return 4000000000u; }
    Q_INVOKABLE long long huge() const { return -9000000000LL; }
    Q_INVOKABLE QString hello(const QString& name) const { return "hello " + name; }
    Q_INVOKABLE QObject* self() { return this; }

    QList<int> received;
    QThread* thread = nullptr;
    int touched = 0;

public slots:
    void touch()
    {
        ++touched;
        thread = QThread::currentThread();
    }
    void take(int value) { received << value; }

signals:
    void countChanged(int count);
    void fired();
    void valueSent(int value);
    void pairSent(int a, int b);
    void textSent(const QString& text);

private:
    int m_count = 0;
    uint m_level = 0;
    QString m_label;
    QRect m_area;
    QColor m_colour;
    QObject* m_partner = nullptr;
};

// A test object whose slot (reached by its signal or invoked by name) waits
// for whatever the test gives it, on the calling thread.
class Waiter : public QObject
{
    Q_OBJECT

public:
    std::function<void()> other;

public slots:
    void waitForOther()
    {
        // Without a function the slot returns at once; calling an empty std::function would throw.
        if (other)
            other();
    }

signals:
    void fired();
};
