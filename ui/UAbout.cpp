#include "ui/UAbout.h"

#include "ui/Artwork.h"
#include "ui/WidgetKit.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace kessarin {

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("关于 Kessarin"));
    setFont(artwork::UiFont());
    setFixedSize(295, 189);
    setModal(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 4, 281, 153);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setFont(artwork::UiFont(12));
    kit::MakeWhite(Panel1);

    BClose = new QPushButton(tr("确定"), this);
    BClose->setObjectName(QStringLiteral("BClose"));
    BClose->setGeometry(112, 163, 75, 20);
    BClose->setDefault(true);
    connect(BClose, &QPushButton::clicked, this, &TAboutBox::BCloseClick);

    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(86, 19, 32, 32);
    Image2->setPixmap(artwork::ProgramIcon(32));

    img_Text = new QLabel(Panel1);
    img_Text->setObjectName(QStringLiteral("img_Text"));
    img_Text->setGeometry(109, 17, 80, 20);
    img_Text->setPixmap(artwork::NameBanner(80, 20));

    Label2 = new QLabel(tr("专业修复受损的 Word 文档"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(24, 48);
    Label2->adjustSize();

    LVersion = new QLabel(Panel1);
    LVersion->setObjectName(QStringLiteral("LVersion"));
    LVersion->move(65, 64);

    if (owner) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

void TAboutBox::BCloseClick()
{
    close();
}

} // namespace kessarin
