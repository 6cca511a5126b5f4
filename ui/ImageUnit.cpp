#include "ui/ImageUnit.h"

#include "platform/Text.h"
#include "ui/Artwork.h"
#include "ui/LocalPaths.h"
#include "ui/WidgetKit.h"
#include "ui/WmfLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace kessarin {

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;

// The extension from the name's last dot, dot included, in ASCII upper case.
QString UpperExtension(const QString& path)
{
    return ToQPath(ExtensionPart(FromQPath(path))).toUpper();
}

// What decodes: a reader that fails part way leaves the rows it read in the image, which
// starts grey so the missing part shows as such.
TDecodedPicture ReadWithFormat(const QString& path, const char* format)
{
    TDecodedPicture picture;
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format pixels = reader.imageFormat();
    QImage image;
    if (size.isValid() && pixels != QImage::Format_Invalid) {
        image = QImage(size, pixels);
        if (!image.isNull())
            image.fill(Qt::gray);
    }
    picture.Complete = reader.read(&image);
    if (picture.Complete || (image.size() == size && !image.isNull()))
        picture.Image = image;
    return picture;
}

TDecodedPicture ReadMetafile(const QString& path)
{
    TDecodedPicture picture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return picture;
    const QByteArray bytes = file.readAll();
    std::vector<std::uint8_t> png;
    if (!RenderWmfToPng(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size()), png))
        return picture;
    picture.Complete = picture.Image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    return picture;
}

} // namespace

TDecodedPicture DecodePicture(const QString& path)
{
    const QString extension = UpperExtension(path);
    struct Reader {
        const char* extension;
        const char* format;
        const char* name;
    };
    static constexpr Reader kReaders[] = {
        { ".BMP", "bmp", "BMP" },
        { ".JPG", "jpeg", "JPEG" },
        { ".JPEG", "jpeg", "JPEG" },
        { ".ICO", "ico", "ICO" },
        { ".PNG", "png", "PNG" },
        { ".GIF", "gif", "GIF" },
    };
    TDecodedPicture picture;
    if (extension == QLatin1String(".WMF")) {
        picture = ReadMetafile(path);
        picture.Format = QStringLiteral("WMF");
    } else {
        // ".EMF" has no decoder on this platform; other extensions are not pictures.
        for (const Reader& reader : kReaders) {
            if (extension == QLatin1String(reader.extension)) {
                picture = ReadWithFormat(path, reader.format);
                picture.Format = QString::fromLatin1(reader.name);
                break;
            }
        }
    }
    picture.FileSize = QFileInfo(path).size();
    return picture;
}

QImage DecodePictureFile(const QString& path)
{
    TDecodedPicture picture = DecodePicture(path);
    return picture.Complete ? picture.Image : QImage();
}

TImageForm::TImageForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(tr("Kessarin - 查看器"));
    setFont(artwork::UiFont());
    setFixedSize(394, 280);
    setModal(true);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("Panel1Strip"));
    header->setGeometry(0, 0, 394, 33);
    kit::MakeWhite(header);
    auto* headerIcon = new QLabel(header);
    headerIcon->setGeometry(8, 8, 16, 16);
    headerIcon->setPixmap(artwork::SmallIcon(artwork::Small::Pictures));
    LInfo = new QLabel(header);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    LInfo->setGeometry(120, 0, 186, 33);
    LInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BFit = new QToolButton(header);
    BFit->setObjectName(QStringLiteral("BFit"));
    BFit->setGeometry(312, 6, 74, 21);
    BFit->setText(tr("适合窗口"));
    BFit->setToolTip(tr("缩小大图片以适合窗口"));
    BFit->setCheckable(true);
    connect(BFit, &QToolButton::toggled, this, [this] { ShowPicture(); });
    Panel1 = new QLabel(tr("内嵌的图片预览"), header);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->move(29, 10);
    Panel1->adjustSize();

    auto* bevel1 = new QFrame(this);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(0, 33, 394, 2);
    bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    auto* panel2 = new QFrame(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setGeometry(8, 40, 249, 201);
    panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel2->setLineWidth(1);
    ScrollBox1 = new QScrollArea(panel2);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setGeometry(1, 1, 247, 199);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::MakeWhite(ScrollBox1->viewport());
    MainIMG = new QLabel;
    MainIMG->setObjectName(QStringLiteral("MainIMG"));
    MainIMG->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::MakeWhite(MainIMG);
    MainIMG->resize(0, 0);
    ScrollBox1->setWidget(MainIMG);
    // Beside the scrolled area, never over it: no scroll bar can hide it.
    LError = new QLabel(tr("无效或损坏的图片"), panel2);
    LError->setObjectName(QStringLiteral("LError"));
    LError->setAlignment(Qt::AlignCenter);
    LError->setWordWrap(true);
    LError->setAutoFillBackground(true);
    LError->hide();

    auto* panel3 = new QFrame(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setGeometry(264, 40, 121, 201);
    panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    kit::MakeWhite(panel3);
    auto* panel5 = new QLabel(tr("内嵌的图片"), panel3);
    panel5->setObjectName(QStringLiteral("Panel5"));
    panel5->setGeometry(1, 1, 119, 18);
    panel5->setAlignment(Qt::AlignCenter);
    panel5->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel5->setAutoFillBackground(true);
    LImage = new QListWidget(panel3);
    LImage->setObjectName(QStringLiteral("LImage"));
    LImage->setGeometry(13, 23, 106, 174);
    LImage->setViewMode(QListView::IconMode);
    LImage->setIconSize(QSize(32, 32));
    LImage->setGridSize(QSize(80, 56));
    LImage->setMovement(QListView::Static);
    LImage->setResizeMode(QListView::Adjust);
    LImage->setSelectionMode(QAbstractItemView::SingleSelection);
    LImage->setFrameShape(QFrame::NoFrame);
    LImage->setSpacing(3);
    connect(LImage, &QListWidget::itemClicked, this, &TImageForm::LImageClick);
    // The picture follows the selection however it moves: arrows, Home, End.
    connect(LImage, &QListWidget::itemSelectionChanged, this, &TImageForm::LImageClick);

    Panel4 = new QLabel(tr("注意: 内嵌的图片将被提取并分开保存 "), this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(8, 248, 316, 25);
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
    kit::MakeWhite(Panel4);

    Button1 = new QPushButton(tr("关闭"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(328, 248, 57, 25);
    connect(Button1, &QPushButton::clicked, this, &TImageForm::Button1Click);

    if (owner) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

void TImageForm::SetPictures(const std::vector<std::string>& pictureFiles)
{
    LImage->clear();
    m_records.clear();
    m_records.reserve(pictureFiles.size());
    const QIcon icon(artwork::PictureIcon());
    for (std::size_t index = 0; index < pictureFiles.size(); ++index) {
        const std::size_t number = index + 1;
        TEmImage record;
        record.Name = "Embedded_Image_" + std::to_string(number);
        record.FileName = TrimControl(pictureFiles[index]);
        record.Listed = true;
        m_records.push_back(std::move(record));
        auto* item = new QListWidgetItem(icon, tr("图片 #%1").arg(number), LImage);
        item->setData(kRecordRole, static_cast<qulonglong>(index));
    }
    // The viewer opens on the first picture, the keys moving through the list from there.
    if (LImage->count() > 0)
        LImage->setCurrentRow(0);
    LImage->setFocus(Qt::OtherFocusReason);
}

bool TImageForm::LoadPicture(const QString& path, QLabel* image)
{
    image->clear();
    image->resize(0, 0);
    image->repaint();
    m_shown = QImage();
    LInfo->clear();
    const TDecodedPicture picture = DecodePicture(path);
    if (picture.Image.isNull())
        return false;
    m_shown = picture.Image;
    LInfo->setText(tr("%1，%2，%3 × %4 像素")
                       .arg(picture.Format, QLocale().formattedDataSize(picture.FileSize))
                       .arg(picture.Image.width())
                       .arg(picture.Image.height()));
    ShowPicture();
    image->repaint();
    // A picture shown only in part still counts as damaged.
    return picture.Complete;
}

void TImageForm::ShowPicture()
{
    if (m_shown.isNull())
        return;
    QImage picture = m_shown;
    const QSize area = ScrollBox1->viewport()->size();
    if (BFit->isChecked() && (picture.width() > area.width() || picture.height() > area.height())) {
        const qreal ratio = devicePixelRatioF();
        picture = m_shown.scaled(area * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    MainIMG->setPixmap(QPixmap::fromImage(picture));
    MainIMG->resize(picture.deviceIndependentSize().toSize());
}

void TImageForm::Button1Click()
{
    close();
}

void TImageForm::LImageClick()
{
    const QList<QListWidgetItem*> selected = LImage->selectedItems();
    if (selected.size() != 1)
        return;
    const QVariant record = selected.constFirst()->data(kRecordRole);
    if (!record.isValid())
        return;
    const auto index = static_cast<std::size_t>(record.toULongLong());
    if (index >= m_records.size())
        return;
    ShowDamageNotice(false);
    bool shown = false;
    try {
        shown = LoadPicture(ToQPath(m_records[index].FileName), MainIMG);
    } catch (...) {
        shown = false;
    }
    if (!shown)
        ShowDamageNotice(true);
}

void TImageForm::ShowDamageNotice(bool damaged)
{
    // The message takes the foot of the panel; the scrolled area keeps the rest.
    QWidget* panel = ScrollBox1->parentWidget();
    const QRect inside = panel->contentsRect();
    const int height = damaged ? LError->heightForWidth(inside.width()) + 6 : 0;
    ScrollBox1->setGeometry(inside.adjusted(0, 0, 0, -height));
    LError->setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width(), height);
    LError->setVisible(damaged);
}

} // namespace kessarin
