#include "ui/SourcePage.h"

#include "ui/WidgetKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kessarin {

TSourcePage::TSourcePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    kit::MakeWhite(panel);
    layout->addWidget(panel);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 28, 12, 10);
    column->setSpacing(6);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(3);
    caption->addWidget(kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Document), 0, 0));
    QLabel* label1 = kit::MakeLabel(panel, "Label1", tr("选择要修复的受损 Word 文档"), 0, 0);
    label1->setWordWrap(true);
    caption->addWidget(label1, 1);
    column->addLayout(caption);
    auto* name = new QHBoxLayout;
    name->setContentsMargins(2, 0, 0, 0);
    name->setSpacing(0);
    EFilename = new QLineEdit(panel);
    EFilename->setObjectName(QStringLiteral("EFilename"));
    // A drop anywhere on the window names the file; the edit would only insert the address.
    EFilename->setAcceptDrops(false);
    connect(EFilename, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString path = LocalPathOf(text);
        if (path != text)
            EFilename->setText(path);
    });
    name->addWidget(EFilename, 1);
    BFile = kit::MakeBrowseButton(
        panel, "BFile", tr("点击浏览按钮查找要修复的文件"), artwork::Small::Folder, 0, 0, 23, 22);
    name->addWidget(BFile);
    column->addLayout(name);
    column->addStretch(1);
    auto* info = new QHBoxLayout;
    info->setSpacing(5);
    // AlignTop keeps the icon beside the first line when the note wraps.
    info->addWidget(kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Info), 0, 0), 0, Qt::AlignTop);
    QLabel* label7 = kit::MakeLabel(panel, "Label7", tr("支持 MS Word 6.0, Word95/97, Word2000, Word XP/2003"), 0, 0);
    label7->setWordWrap(true);
    info->addWidget(label7, 1);
    column->addLayout(info);
    setTabOrder(EFilename, BFile);
}

QString TSourcePage::LocalPathOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The prefix test ignores case and surrounding blanks. Other text is returned untouched,
    // blanks included.
    if (!trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return text;
    // A pasted list of addresses names its first file.
    const QUrl url(trimmed.section(QLatin1Char('\n'), 0, 0).trimmed());
    // A file: address that is not a local file is also returned unchanged.
    return url.isLocalFile() ? url.toLocalFile() : text;
}

QString TSourcePage::LocalFileOf(const QMimeData& data)
{
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    if (data.hasText()) {
        const QString path = LocalPathOf(data.text());
        // The text counts only when LocalPathOf changed it, that is, when it was a local file:
        // address. A plain path given as text yields the empty result.
        if (path != data.text())
            return path;
    }
    return {};
}

} // namespace kessarin
