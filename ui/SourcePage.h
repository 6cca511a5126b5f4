#pragma once

#include <QWidget>

class QLineEdit;
class QMimeData;
class QToolButton;

namespace kessarin {

// Page 1: names the damaged document, typed, browsed for, pasted as a file:// address or
// dropped on the window.
class TSourcePage final : public QWidget {
    Q_OBJECT

public:
    explicit TSourcePage(QWidget* parent = nullptr);

    QLineEdit* EFilename = nullptr;
    QToolButton* BFile = nullptr;

    // The local file a drop or a paste names: the first file:// address of the data, else an
    // empty string.
    static QString LocalFileOf(const QMimeData& data);
    // text as a local path: a file:// address becomes the file's path, anything else stays.
    static QString LocalPathOf(const QString& text);
};

} // namespace kessarin
