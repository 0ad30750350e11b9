#pragma once
// The bridge between a Qt signal and a Python callable: `connect` of
// `_brellis` joins a signal to the slot of a bridge whose parameter list is
// the signal's; the slot converts the argument to Python and calls the
// callable in the session of the script that made the connection, on the
// thread that emitted the signal (with that thread's own thread state in the
// session), as long as the session lives.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <QObject>

#include "PySessionLink.h"

#include <QBitArray>
#include <QBitmap>
#include <QBrush>
#include <QByteArray>
#include <QByteArrayList>
#include <QChar>
#include <QColor>
#include <QCursor>
#include <QDate>
#include <QDateTime>
#include <QEasingCurve>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeySequence>
#include <QLine>
#include <QLineF>
#include <QLocale>
#include <QMatrix>
#include <QMatrix4x4>
#include <QModelIndex>
#include <QPalette>
#include <QPen>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QQuaternion>
#include <QRect>
#include <QRectF>
#include <QRegExp>
#include <QRegion>
#include <QRegularExpression>
#include <QSize>
#include <QSizeF>
#include <QSizePolicy>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <QTextLength>
#include <QTime>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

typedef struct _object PyObject;
typedef struct _ts PyThreadState;
typedef struct _is PyInterpreterState;

// QMatrix is deprecated in Qt 5.15 but still a signal parameter type that
// scripts may meet.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

class tranferQtObject : public QObject
{
    Q_OBJECT

public:
    // Keeps `callable` (a strong reference) when it is callable, else none,
    // the calling thread's current thread state and the session it runs in.
    // Needs the interpreter lock. Bridges that are connected are never
    // destroyed while the process runs.
    tranferQtObject(PyObject* callable, QObject* parent);

    // Lets the callable go; with the interpreter lock only (connect discards
    // a bridge it could not connect).
    ~tranferQtObject() override;

    // Converts the value of the named type and calls the callable with it,
    // in the connecting script's session, on the calling thread (see the
    // source for how the lock is taken there).
    void _onSlot(const char* typeName, const void* value);

    // Calls the callable with the argument tuple (or none); an error it
    // raises is reported and cleared. Needs the interpreter lock.
    void evalCallback(PyObject* args);

public Q_SLOTS:
    void onSlot();
    void onSlot(bool value);
    void onSlot(int value);
    void onSlot(const QString& value);
    void onSlot(unsigned int value);
    void onSlot(double value);
    void onSlot(const QChar& value);
    void onSlot(const QByteArray& value);
    void onSlot(long value);
    void onSlot(long long value);
    void onSlot(short value);
    void onSlot(char value);
    void onSlot(unsigned long value);
    void onSlot(unsigned long long value);
    void onSlot(unsigned short value);
    void onSlot(float value);
    void onSlot(QObject* value);
    void onSlot(const QVariant& value);
    void onSlot(const QCursor& value);
    void onSlot(const QDate& value);
    void onSlot(const QSize& value);
    void onSlot(const QTime& value);
    void onSlot(const QVariantList& value);
    void onSlot(const QPolygon& value);
    void onSlot(const QPolygonF& value);
    void onSlot(const QColor& value);
    void onSlot(const QSizeF& value);
    void onSlot(const QRectF& value);
    void onSlot(const QLine& value);
    void onSlot(const QTextLength& value);
    void onSlot(const QStringList& value);
    void onSlot(const QVariantMap& value);
    void onSlot(const QVariantHash& value);
    void onSlot(const QIcon& value);
    void onSlot(const QPen& value);
    void onSlot(const QLineF& value);
    void onSlot(const QTextFormat& value);
    void onSlot(const QRect& value);
    void onSlot(const QPoint& value);
    void onSlot(const QUrl& value);
    void onSlot(const QRegExp& value);
    void onSlot(const QRegularExpression& value);
    void onSlot(const QDateTime& value);
    void onSlot(const QPointF& value);
    void onSlot(const QPalette& value);
    void onSlot(const QFont& value);
    void onSlot(const QBrush& value);
    void onSlot(const QRegion& value);
    void onSlot(const QBitArray& value);
    void onSlot(const QImage& value);
    void onSlot(const QKeySequence& value);
    void onSlot(const QSizePolicy& value);
    void onSlot(const QPixmap& value);
    void onSlot(const QLocale& value);
    void onSlot(const QBitmap& value);
    void onSlot(const QMatrix& value);
    void onSlot(const QTransform& value);
    void onSlot(const QMatrix4x4& value);
    void onSlot(const QVector2D& value);
    void onSlot(const QVector3D& value);
    void onSlot(const QVector4D& value);
    void onSlot(const QQuaternion& value);
    void onSlot(const QEasingCurve& value);
    void onSlot(const QJsonValue& value);
    void onSlot(const QJsonObject& value);
    void onSlot(const QJsonArray& value);
    void onSlot(const QJsonDocument& value);
    void onSlot(const QModelIndex& value);
    void onSlot(const QPersistentModelIndex& value);
    void onSlot(const QUuid& value);
    void onSlot(const QByteArrayList& value);

private:
    void call(const char* typeName, const void* value, bool withValue);
    void deliver(const char* typeName, const void* value, bool withValue);

    PyThreadState* m_state;
    PyInterpreterState* m_interp;
    PySessionLink m_session;
    PyObject* m_callable;
};

QT_WARNING_POP
