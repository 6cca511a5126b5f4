/*
 * Decodes picture files and shows them in a modal viewer. DecodePicture picks a decoder from the
 * file's extension: WMF goes through RenderWmfToPng, and six raster extensions go through
 * QImageReader with the format forced. It returns the image, whether decoding completed, a format
 * name and the file size. TImageForm lists the files given to SetPictures. A change of selection
 * calls LImageClick, which loads the picture through LoadPicture into m_shown and draws it with
 * ShowPicture, scaled down when the fit button is on. A partly decoded picture is still shown, but
 * it reports damage and reveals LError below the picture.
 */
#include "ui/ImageUnit.h"

#include "platform/Text.h"
#include "ui/Artwork.h"
#include "ui/LocalPaths.h"
#include "ui/WidgetKit.h"
#include "ui/WmfLoader.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kessarin {

namespace {

// Each list item stores its index into m_records under this role; LImageClick reads it back.
constexpr int kRecordRole = Qt::UserRole + 1;

// The extension from the name's last dot, dot included, in ASCII upper case.
QString UpperExtension(const QString& path)
{
    // "dir/photo.jpeg" gives ".JPEG", which matches the upper-case keys in DecodePicture's table.
    return ToQPath(ExtensionPart(FromQPath(path))).toUpper();
}

// What decodes: a reader that fails part way leaves the rows it read in the image, which
// starts grey so the missing part shows as such.
TDecodedPicture ReadWithFormat(const QString& path, const char* format)
{
    TDecodedPicture picture;
    QImageReader reader(path, format);
    // With content sniffing off, the format named by the extension is used; a file whose content
    // is another format fails to read.
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format pixels = reader.imageFormat();
    QImage image;
    // The image is allocated at the header's size and filled grey before reading. If the header
    // gives no valid size or format, the image stays null and only a complete read yields a
    // picture.
    if (size.isValid() && pixels != QImage::Format_Invalid) {
        image = QImage(size, pixels);
        if (!image.isNull())
            image.fill(Qt::gray);
    }
    picture.Complete = reader.read(&image);
    // A failed read keeps the image only while it still has the header's size. Complete stays
    // false, so callers treat it as damaged.
    if (picture.Complete || (image.size() == size && !image.isNull()))
        picture.Image = image;
    return picture;
}

// An unreadable file or a failed render returns an empty picture with Complete false.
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
    // Complete is set only when the rendered PNG decodes.
    picture.Complete = picture.Image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    return picture;
}

} // namespace

// An extension outside the table, EMF included, yields no image, Complete false and an empty
// Format, but FileSize is still filled.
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
    // The comparison is exact, which works because the extension was already upper-cased.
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

// Only a complete decode is returned; a partial picture gives a null image here, unlike
// LoadPicture.
QImage DecodePictureFile(const QString& path)
{
    TDecodedPicture picture = DecodePicture(path);
    return picture.Complete ? picture.Image : QImage();
}

TImageForm::TImageForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(tr("Kessarin - 查看器"));
    setFont(artwork::UiFont());
    // The window is modal.
    setModal(true);
    setSizeGripEnabled(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("Panel1Strip"));
    kit::MakeWhite(header);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 4, 8, 4);
    headerRow->setSpacing(5);
    QLabel* headerIcon = kit::MakeIcon(header, artwork::SmallIcon(artwork::Small::Pictures), 0, 0);
    headerRow->addWidget(headerIcon);
    Panel1 = new QLabel(tr("内嵌的图片预览"), header);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    headerRow->addWidget(Panel1);
    headerRow->addStretch(1);
    LInfo = new QLabel(header);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    LInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(LInfo);
    // Sized by the style from its text: a fixed height clips it under larger fonts.
    BFit = new QToolButton(header);
    BFit->setObjectName(QStringLiteral("BFit"));
    BFit->setText(tr("适合窗口"));
    BFit->setToolTip(tr("缩小大图片以适合窗口"));
    BFit->setCheckable(true);
    // Toggling the fit button redraws at once, scaling the picture down or restoring its full
    // size.
    connect(BFit, &QToolButton::toggled, this, [this] { ShowPicture(); });
    headerRow->addWidget(BFit);
    root->addWidget(header);

    auto* bevel1 = new QFrame(this);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    root->addWidget(bevel1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 5, 8, 5);
    body->setSpacing(7);
    root->addLayout(body, 1);

    auto* panel2 = new QFrame(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel2->setLineWidth(1);
    auto* pictureColumn = new QVBoxLayout(panel2);
    pictureColumn->setContentsMargins(1, 1, 1, 1);
    pictureColumn->setSpacing(0);
    ScrollBox1 = new QScrollArea(panel2);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(120, 80);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // With widget resizing off, the label keeps the picture's size, and the area scrolls when the
    // picture is larger than the area.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::MakeWhite(ScrollBox1->viewport());
    // A picture fitted to the area follows the area as the window is resized.
    ScrollBox1->viewport()->installEventFilter(this);
    MainIMG = new QLabel;
    MainIMG->setObjectName(QStringLiteral("MainIMG"));
    MainIMG->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::MakeWhite(MainIMG);
    // The label starts at zero size so the empty viewer shows no stale area.
    MainIMG->resize(0, 0);
    ScrollBox1->setWidget(MainIMG);
    pictureColumn->addWidget(ScrollBox1, 1);
    // Below the scrolled area, never over it: no scroll bar can hide it.
    LError = new QLabel(tr("无效或损坏的图片"), panel2);
    LError->setObjectName(QStringLiteral("LError"));
    LError->setAlignment(Qt::AlignCenter);
    LError->setWordWrap(true);
    LError->setAutoFillBackground(true);
    LError->setContentsMargins(3, 3, 3, 3);
    LError->hide();
    pictureColumn->addWidget(LError);
    body->addWidget(panel2, 1);

    auto* panel3 = new QFrame(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    kit::MakeWhite(panel3);
    auto* listColumn = new QVBoxLayout(panel3);
    listColumn->setContentsMargins(1, 1, 1, 1);
    listColumn->setSpacing(4);
    auto* panel5 = new QLabel(tr("内嵌的图片"), panel3);
    panel5->setObjectName(QStringLiteral("Panel5"));
    panel5->setAlignment(Qt::AlignCenter);
    panel5->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel5->setAutoFillBackground(true);
    listColumn->addWidget(panel5);
    LImage = new QListWidget(panel3);
    LImage->setObjectName(QStringLiteral("LImage"));
    LImage->setViewMode(QListView::IconMode);
    LImage->setIconSize(QSize(32, 32));
    // One column of entries as wide as the longest name the font gives.
    const QFontMetrics metrics(LImage->font());
    // Each cell is at least 80 x 56. It is widened to fit the caption with a five-digit number
    // plus 8 pixels, and heightened to fit the 32-pixel icon plus two lines of text.
    const QSize cell(std::max(80, metrics.horizontalAdvance(tr("图片 #%1").arg(99999)) + 8),
        std::max(56, 32 + 2 * metrics.height() + 4));
    LImage->setGridSize(cell);
    // The list's fixed width is one cell plus a vertical scroll bar plus 8 pixels for frame and
    // margins, so the entries stay in one column.
    LImage->setFixedWidth(cell.width() + LImage->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    LImage->setMovement(QListView::Static);
    LImage->setResizeMode(QListView::Adjust);
    LImage->setSelectionMode(QAbstractItemView::SingleSelection);
    LImage->setFrameShape(QFrame::NoFrame);
    LImage->setSpacing(3);
    listColumn->addWidget(LImage, 1);
    connect(LImage, &QListWidget::itemClicked, this, &TImageForm::LImageClick);
    // The picture follows the selection however it moves: arrows, Home, End.
    connect(LImage, &QListWidget::itemSelectionChanged, this, &TImageForm::LImageClick);
    body->addWidget(panel3);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 0, 8, 7);
    footer->setSpacing(4);
    Panel4 = new QLabel(tr("注意: 内嵌的图片将被提取并分开保存 "), this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setWordWrap(true);
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel4->setContentsMargins(4, 2, 4, 2);
    kit::MakeWhite(Panel4);
    footer->addWidget(Panel4, 1);
    Button1 = new QPushButton(tr("关闭"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setMinimumWidth(57);
    connect(Button1, &QPushButton::clicked, this, &TImageForm::Button1Click);
    footer->addWidget(Button1, 0, Qt::AlignVCenter);
    root->addLayout(footer);

    // 394 x 280 where the contents fit in it, else what they need.
    resize(sizeHint().expandedTo(QSize(394, 280)));
    if (owner) {
        const QRect frame = owner->frameGeometry();
        // Centres the viewer over the owner's frame.
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

// Refits the picture only when the viewport is resized while fitting is on; the event is always
// passed on.
bool TImageForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize && BFit->isChecked())
        ShowPicture();
    return QDialog::eventFilter(watched, event);
}

// Replaces both the list and m_records. Entries are numbered from 1, each file name passes through
// TrimControl, and each item stores its 0-based index.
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
    // The label, m_shown and the info text are cleared before decoding, so a failed load shows
    // nothing left over from the previous picture. repaint draws the cleared label at once.
    image->clear();
    image->resize(0, 0);
    image->repaint();
    m_shown = QImage();
    LInfo->clear();
    const TDecodedPicture picture = DecodePicture(path);
    // A null image returns false with m_shown left null, so ShowPicture does nothing.
    if (picture.Image.isNull())
        return false;
    m_shown = picture.Image;
    // The info line shows the format name, the file size in the locale's units and the size in
    // pixels.
    LInfo->setText(tr("%1，%2，%3 × %4 像素")
                       .arg(picture.Format, QLocale().formattedDataSize(picture.FileSize))
                       .arg(picture.Image.width())
                       .arg(picture.Image.height()));
    ShowPicture();
    image->repaint();
    // A picture shown only in part still counts as damaged.
    return picture.Complete;
}

// Only scales down. A picture that fits the viewport, or any picture while fit is off, is shown at
// its own size.
void TImageForm::ShowPicture()
{
    if (m_shown.isNull())
        return;
    QImage picture = m_shown;
    const QSize area = ScrollBox1->viewport()->size();
    if (BFit->isChecked() && (picture.width() > area.width() || picture.height() > area.height())) {
        const qreal ratio = devicePixelRatioF();
        // Scaling targets device pixels and then sets the ratio back. For example, a 400 x 300
        // area at ratio 2 turns a 1600 x 600 picture into 800 x 300 device pixels, which is 400 x
        // 150 logical pixels.
        picture = m_shown.scaled(area * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    MainIMG->setPixmap(QPixmap::fromImage(picture));
    // The label is resized by hand, because the scroll area does not resize it.
    MainIMG->resize(picture.deviceIndependentSize().toSize());
}

void TImageForm::Button1Click()
{
    close();
}

// Returns without any change when nothing is selected, when the item has no index, or when the
// index is past m_records.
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
    // The notice is hidden first, and shown again only when the load fails.
    ShowDamageNotice(false);
    bool shown = false;
    // Any exception thrown while decoding counts as a damaged picture rather than leaving the
    // dialog.
    try {
        shown = LoadPicture(ToQPath(m_records[index].FileName), MainIMG);
    } catch (...) {
        shown = false;
    }
    if (!shown)
        ShowDamageNotice(true);
}

// Only shows or hides LError; the picture area is left as LoadPicture left it.
void TImageForm::ShowDamageNotice(bool damaged)
{
    // The message takes the foot of the panel; the layout gives the scrolled area the rest.
    LError->setVisible(damaged);
}

} // namespace kessarin
