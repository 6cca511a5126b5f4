/*
 * Builds the modal about dialog. A sunken, white panel holds the icon and name banner in one
 * centred row, with the description and version labels below it; an OK button under the panel
 * closes the dialog. The dialog takes the size its layout asks for and opens centred on its owner.
 */
#include "ui/UAbout.h"

#include "ui/Artwork.h"
#include "ui/WidgetKit.h"

#include <QFrame>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kessarin {

// Only a title and a close button; the window hint flags leave out minimise and maximise.
TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("关于 Kessarin"));
    setFont(artwork::UiFont());
    setMinimumWidth(295);
    setModal(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 4, 6, 6);
    // The dialog is fixed to the layout's size hint and cannot be resized by the user; the minimum
    // width still sets a floor.
    root->setSizeConstraint(QLayout::SetFixedSize);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(153);
    root->addWidget(Panel1);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setFont(artwork::UiFont(12));
    // This must run before the banner is drawn below. NameBanner reads Panel1's Window and
    // WindowText colours, so drawn earlier it would take the dialog's ordinary background.
    kit::MakeWhite(Panel1);

    BClose = new QPushButton(tr("确定"), this);
    BClose->setObjectName(QStringLiteral("BClose"));
    BClose->setMinimumWidth(75);
    root->addWidget(BClose, 0, Qt::AlignHCenter);
    // As the default button it is pressed by Enter, so Enter closes the box.
    BClose->setDefault(true);
    connect(BClose, &QPushButton::clicked, this, &TAboutBox::BCloseClick);

    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(artwork::ProgramIcon(32));

    img_Text = new QLabel(Panel1);
    img_Text->setObjectName(QStringLiteral("img_Text"));
    img_Text->setPixmap(artwork::NameBanner(
        80, 20, Panel1->palette().color(QPalette::Window), Panel1->palette().color(QPalette::WindowText)));

    Label2 = new QLabel(tr("专业修复受损的 Word 文档"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);

    LVersion = new QLabel(Panel1);
    LVersion->setObjectName(QStringLiteral("LVersion"));
    LVersion->setAlignment(Qt::AlignCenter);

    // The labels were created as Panel1's children. This layout places them, with the stretches on
    // both sides of the row keeping the icon and banner together in the middle.
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(16, 17, 16, 12);
    column->setSpacing(2);
    auto* name = new QHBoxLayout;
    name->addStretch(1);
    name->addWidget(Image2);
    name->addWidget(img_Text, 0, Qt::AlignTop);
    name->addStretch(1);
    column->addLayout(name);
    column->addWidget(Label2);
    column->addWidget(LVersion);
    column->addStretch(1);

    // The size must be final before centring, since the position uses width() and height().
    // Without an owner, placement is left to the window system.
    adjustSize();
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
