#include "ui/SourcePage.h"

#include "ui/WidgetKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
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

    kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Document), 14, 31);
    kit::MakeLabel(panel, "Label1", tr("选择要修复的受损 Word 文档"), 33, 33);
    EFilename = new QLineEdit(panel);
    EFilename->setObjectName(QStringLiteral("EFilename"));
    EFilename->setGeometry(16, 56, 313, 21);
    // A drop anywhere on the window names the file; the edit would only insert the address.
    EFilename->setAcceptDrops(false);
    connect(EFilename, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString path = LocalPathOf(text);
        if (path != text)
            EFilename->setText(path);
    });
    BFile = kit::MakeBrowseButton(
        panel, "BFile", tr("点击浏览按钮查找要修复的文件"), artwork::Small::Folder, 329, 54, 23, 22);
    kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Info), 14, 178);
    kit::MakeLabel(panel, "Label7", tr("支持 MS Word 6.0, Word95/97, Word2000, Word XP/2003"), 35, 180);
    setTabOrder(EFilename, BFile);
}

QString TSourcePage::LocalPathOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return text;
    // A pasted list of addresses names its first file.
    const QUrl url(trimmed.section(QLatin1Char('\n'), 0, 0).trimmed());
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
        if (path != data.text())
            return path;
    }
    return {};
}

} // namespace kessarin
