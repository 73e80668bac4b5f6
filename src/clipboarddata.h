#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMimeData>
#include <QString>

// What the clipboard guard offers: a password marked as secret, so clipboard
// managers and history tools skip it, or, put back, another program's copy
// in every format it had. It tells when someone has first read it: a
// compositor or clipboard manager taking its copy, or a paste.
class ClipboardData : public QMimeData
{
    Q_OBJECT

public:
    ClipboardData(const QString &text, bool secret);
    // A copy of `earlier`, every format of it.
    explicit ClipboardData(const QMimeData &earlier);
    ~ClipboardData() override;

    // Serves an empty text from now on, in every text format.
    void forgetText();

    // Reads count from here on: the toolkit reads the text itself while it
    // puts it on the clipboard. A password counts as read when its text is;
    // a copy put back, when any of its formats is.
    void watchReads();
    bool textRead() const;
    // Milliseconds since it was first read; only once it has been.
    qint64 msSinceRead() const;

    // Whether `data` carries one of the markers that keep a copy out of
    // clipboard histories: its owner holds it to be a secret.
    static bool markedSecret(const QMimeData *data);

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QVariant retrieveData(const QString &type, QMetaType preferred) const override;
#else
    QVariant retrieveData(const QString &type, QVariant::Type preferred) const override;
#endif

private:
    void noteRead(const QString &type) const;
    void wipeText();

    // The text in a buffer of its own, shared with no row of the list, so
    // that it is wiped here, once, when the clipboard is done with it.
    QString ownText;
    // Its UTF-8 form, which a paste is served from: converted by the toolkit
    // instead, it would be freed with the password in it.
    QByteArray ownUtf8;
    bool forgotten = false;
    const bool secret;
    bool watching = false;
    mutable bool read = false;
    mutable QElapsedTimer readSince;
};
