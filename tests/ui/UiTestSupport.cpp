#include "UiTestSupport.h"

#include <QApplication>
#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QMessageBox>
#include <QTest>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

namespace kessarin::uitest {

// Records the question, runs onQuestion while the question counts as open, then pops the next
// scripted answer. With answers {true, false}, three calls return Yes, No, No, because an empty
// queue answers No.
bool ScriptedDialogs::AskYesNo(QWidget*, const QString& text, Icon)
{
    questions << text;
    if (onQuestion)
        onQuestion();
    if (answers.empty())
        return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedDialogs::AskBeforeReplacing(QWidget* parent, const QString& text)
{
    // Without the Enter option the question is also recorded in questions by AskYesNo and uses up
    // one queued answer, like any other question.
    replaceQuestions << text;
    if (!pressEnterAtReplaceQuestions)
        return AskYesNo(parent, text, Icon::Information);
    // Recorded here by hand because this branch bypasses AskYesNo.
    questions << text;
    // The poller is created before the base call shows the box, so its timer fires inside the
    // box's modal event loop. Returning true stops it, and it dies when this function returns.
    Poller enter([] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No visible box yet: returning false keeps the timer trying every 10 ms.
        if (!box || !box->isVisible())
            return false;
        QTest::keyClick(box, Qt::Key_Return);
        return true;
    });
    return TDialogs::AskBeforeReplacing(parent, text);
}

QStringList VisibleTexts(QWidget* window)
{
    QStringList texts { window->windowTitle() };
    // findChildren searches all descendants, not just direct children, so texts on nested pages
    // and in menus are gathered too.
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text();
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int index = 0; index < tabs->count(); ++index)
            texts << tabs->tabText(index);
    for (QAction* action : window->findChildren<QAction*>())
        texts << action->text();
    for (QMenu* menu : window->findChildren<QMenu*>())
        texts << menu->title();
    // Drops empty entries, such as an untitled window or a button with only an icon.
    texts.removeAll(QString());
    return texts;
}

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Light, QColor(80, 80, 84));
    dark.setColor(QPalette::Midlight, QColor(70, 70, 74));
    dark.setColor(QPalette::Mid, QColor(50, 50, 54));
    dark.setColor(QPalette::Dark, QColor(25, 25, 28));
    dark.setColor(QPalette::Shadow, Qt::black);
    // Disabled text becomes grey, so disabled controls stand apart from the 230-grey enabled text.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return dark;
}

// Keeps QTimer out of the header; the Poller owns it through m_impl.
struct Poller::Impl {
    QTimer timer;
};

Poller::Poller(std::function<bool()> check)
    : m_impl(new Impl)
{
    m_impl->timer.setInterval(10);
    // The lambda captures this, so it relies on the Poller outliving its timer. Deleting m_impl in
    // the destructor destroys the timer, which stops it.
    QObject::connect(&m_impl->timer, &QTimer::timeout, [this, check] {
        if (check())
            m_impl->timer.stop();
    });
    m_impl->timer.start();
}

Poller::~Poller()
{
    delete m_impl;
}

namespace {

// Writes the image in the given format into a QByteArray through a QBuffer, then copies those
// bytes into a vector.
std::vector<std::uint8_t> Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return { bytes.begin(), bytes.end() };
}

QImage Pattern(int width, int height, bool noisy)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Fixed seed: a noisy picture is the same pixels on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, noisy ? random.generate() | 0xFF000000u : qRgb(x % 256, y % 256, 128));
    return image;
}

// Little-endian: 0x0300 is written as 00 03. A negative value keeps its low 16 bits, so -1 is
// written as FF FF.
void Put16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Low half first, so 9 is written as 09 00 00 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, static_cast<int>(value & 0xFFFF));
    Put16(out, static_cast<int>(value >> 16));
}

} // namespace

std::vector<std::uint8_t> MakePng(int width, int height, bool noisy)
{
    return Encode(Pattern(width, height, noisy), "PNG");
}

std::vector<std::uint8_t> MakeEncoded(const char* format, int width, int height)
{
    return Encode(Pattern(width, height, false), format);
}

std::vector<std::uint8_t> MakeGif()
{
    // 1 x 1 pixel, a two-colour table, one LZW-coded image (Qt reads GIF but does not write it).
    return { 'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00,
        0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
        0x3B };
}

std::vector<std::uint8_t> MakePlaceableWmf(std::int16_t width, std::int16_t height, WmfShape shape)
{
    std::vector<std::uint8_t> records;
    // A record's size is counted in 16-bit words: two for the size, one for the function, and one
    // per parameter. SelectObject with one parameter is therefore 4 words.
    auto record = [&records](int function, std::initializer_list<int> params) {
        Put32(records, static_cast<std::uint32_t>(3 + params.size()));
        Put16(records, function);
        for (int param : params)
            Put16(records, param);
    };
    record(0x020B, { 0, 0 }); // SetWindowOrg(y, x)
    record(0x020C, { height, width }); // SetWindowExt(y, x)
    record(0x02FC, { 0, 0x00FF, 0, 0 }); // CreateBrushIndirect: solid, red
    record(0x012D, { 0 }); // SelectObject(0)
    // Rectangle or Ellipse(bottom, right, top, left)
    record(shape == WmfShape::Rectangle ? 0x041B : 0x0418, { height - 4, width - 4, 4, 4 });
    record(0x0000, {}); // end of file

    std::vector<std::uint8_t> out;
    // Placeable header: key, handle, bounds, units per inch, reserved, checksum.
    Put32(out, 0x9AC6CDD7u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 96);
    Put32(out, 0);
    // XOR of the ten little-endian 16-bit words written so far, which is the first 20 bytes.
    int checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= out[i] | (out[i + 1] << 8);
    Put16(out, checksum);
    // Standard header, sizes in 16-bit words.
    const auto totalWords = static_cast<std::uint32_t>(9 + records.size() / 2);
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x0300);
    Put32(out, totalWords);
    Put16(out, 1); // objects
    // The two 7-word records (the brush and the shape) are the largest.
    Put32(out, 7); // largest record, in words
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

} // namespace kessarin::uitest
