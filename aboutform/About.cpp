// SPDX-License-Identifier: GPL-3.0-or-later
// The About window.
#include "About.h"

#include "layout/Layout.h"

#include "StrTool/Text.h"

#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QToolButton>

#include <string>
#include <utility>

// The constructor does not set this pointer; whoever creates the window has to.
TAbout* About = nullptr;

namespace {

// Positions, sizes and font heights of this window are designed at 96 pixels per inch.
constexpr double kDesignDpi = 96.0;

// Shared by the window and the list of sources, so that the list shows no box of its own.
const QColor kBackground(0xFF, 0xF8, 0xDC);

// The printed works the dictionary was compiled from.
const char* const kSources[] = {
    "* Ожегов С. И., Шведова Н. Ю. Толковый словарь русского языка. М.: Азъ, 1992",
    "* Толковый словарь русского языка / Под ред. Д. Н. Ушакова. М., 1935–1940",
    "* Словарь русского языка / Под ред. А. П. Евгеньевой. М.: Русский язык, 1981–1984",
    "* Большой толковый словарь русского языка / Ред. С. А. Кузнецов. СПб.: Норинт, 1998",
    "* Даль В. И. Толковый словарь живого великорусского языка. М., 1978–1980",
    "* Советский энциклопедический словарь / Ред. А. М. Прохоров. М., 1980",
    "* Большая советская энциклопедия. 3-е изд. М.: Советская энциклопедия, 1969–1978",
    "* Фасмер М. Этимологический словарь русского языка. М.: Прогресс, 1964–1973",
    "* Зализняк А. А. Грамматический словарь русского языка. М.: Русский язык, 1977",
    "* Фразеологический словарь русского языка / Ред. А. И. Молотков. М., 1967",
    "* Лингвистический энциклопедический словарь / Ред. В. Н. Ярцева. М., 1990",
    "* Словарь иностранных слов. М.: Русский язык, 1979",
    "* Розенталь Д. Э., Теленкова М. А. Словарь лингвистических терминов. М., 1976",
    "* Орфографический словарь русского языка / Ред. С. Г. Бархударов. М., 1974",
};

} // namespace

// No slash is put between the parts, so siteBaseUrl has to end with one. The suffix is ASCII and
// therefore has the same bytes in Windows-1251.
std::string UpdatePageAddress(std::string_view siteBaseUrl)
{
    return StrTool::FromUtf8(siteBaseUrl) + "down/1.html";
}

TAbout::TAbout(Guard guard, OpenAddress openAddress, QWidget* parent)
    : QDialog(parent), guard_(std::move(guard)), openAddress_(std::move(openAddress))
{
    const DesignDensity design(this, kDesignDpi);
    // Makes a centred label owned by the window, its caption doubling as the name screen readers
    // announce. Position, font and colour are left to the caller.
    auto label = [&](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        l->setAccessibleName(caption);
        return l;
    };

    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("О программе"));
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close
    // button are asked for. The last flag matters on Windows alone; the fixed size set next holds
    // everywhere.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The controls are placed at fixed coordinates with no layout to move them, so the window must
    // not be resized.
    setFixedSize(design.Px(588), design.Px(372));
    SetBackground(this, kBackground);
    setFont(design.Font(QStringLiteral("Arial"), 15));

    Label1 = label("Label1",
                   QStringLiteral("Современный толковый энциклопедический словарь русского языка"));
    design.Place(Label1, 0, 0, 588, 50);
    Label1->setFont(design.Font(QStringLiteral("Arial"), 16));
    Label1->setWordWrap(true);
    SetTextColor(Label1, Qt::black);

    Label2 = label("Label2", QStringLiteral("Таливер"));
    // Starts at 45 while Label1 reaches down to 50. Label2 is created later and so lies on top in
    // the shared strip. Its width of 576 puts its centre 6 design pixels left of the window's.
    design.Place(Label2, 0, 45, 576, 67);
    Label2->setFont(design.Font(QStringLiteral("Times New Roman"), 48, true));
    SetTextColor(Label2, QColor(0x22, 0x55, 0x99));

    SpeedButton1 = NewFlatButton(this, "SpeedButton1");
    design.Place(SpeedButton1, 136, 110, 297, 33);
    SpeedButton1->setText(QStringLiteral("Проверить обновление"));
    SpeedButton1->setFont(design.Font(QStringLiteral("Arial"), 19, false, true));
    SetTextColor(SpeedButton1, QColor(0x00, 0x00, 0xFF));
    // Reads the caption back, so it has to follow setText.
    SpeedButton1->setAccessibleName(SpeedButton1->text());

    Label4 =
        label("Label4", QStringLiteral("Словарь свободен для личного и учебного использования"));
    // 349 + 23 = 372, the window's height, so the notice ends exactly at the bottom edge. The list
    // above ends at 181 + 162 = 343, which leaves a gap of 6.
    design.Place(Label4, 0, 349, 588, 23);
    Label4->setFont(design.Font(QStringLiteral("Arial"), 12));
    Label4->setAttribute(Qt::WA_TranslucentBackground);
    SetTextColor(Label4, Qt::black);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    design.Place(ListBox1, 8, 181, 572, 162);
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setFont(design.Font(QStringLiteral("Arial"), 13));
    SetFieldColors(ListBox1, kBackground, Qt::black);
    // setItemDelegate does not take ownership; the list as parent is what deletes the delegate. At
    // 16 design pixels a row, the 14 sources need 224 of the 162 available, so the list scrolls
    // vertically.
    ListBox1->setItemDelegate(new FixedHeightDelegate(design.Px(16), ListBox1));
    // Lets the view measure one row and use its size for the rest, which is right only while all
    // rows are equally high.
    ListBox1->setUniformItemSizes(true);
    // With the horizontal scroll bar off as well, a source wider than the list is cut at the edge
    // without an ellipsis, so new entries have to be short enough to fit.
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setFocusPolicy(Qt::StrongFocus);
    ListBox1->setAccessibleName(QStringLiteral("Источники словаря"));
    for (const char* source : kSources)
        ListBox1->addItem(QString::fromUtf8(source));

    Label5 = label(
        "Label5", QStringLiteral("При составлении словаря были использованы следующие источники:"));
    Label5->setFont(design.Font(QStringLiteral("Arial"), 16));
    SetTextColor(Label5, Qt::black);
    // Replaces the centring that the label helper set, so that the heading starts at the left.
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    design.Place(Label5, 19, 157, 501, 18);
    // Replaces the 501 by 18 size just given with the one the text needs, keeping the position. It
    // has to come after the caption and font are set, since both decide that size.
    Label5->adjustSize();

    // The click reaches its handler through the guard, so no failure crosses the signal.
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { guard_([this] { SpeedButton1Click(); }); });
    // The arrow keys then work on the sources as soon as the window opens, without a click or Tab
    // first.
    ListBox1->setFocus();
    // Centred on the screen, not over the main window, wherever that stands.
    CenterOnScreen(this);
}

// Only the click connection goes through guard_. A direct call to this public method passes any
// exception from building or opening the address on to its caller.
void TAbout::SpeedButton1Click()
{
    // The desktop's answer is not examined; the window stays open whatever happens.
    openAddress_(UpdatePageAddress());
}
