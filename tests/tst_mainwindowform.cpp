/*
 * Builds the form class Ui_MainWindow on a bare QMainWindow, without the application's window
 * class, and checks what setupUi and retranslateUi alone produce. The checks cover the object tree
 * and its child order, the focus chain, the grid and box layouts, spacers, sizes, fonts, style
 * sheets, fixed properties, table views, actions, and the source texts before any translation.
 * Form pairs one window with its Ui_MainWindow and finds any object by name, the window itself
 * included. formObjects lists the form's members in a fixed order, so data rows can address them
 * by index. Most data functions tag each row with an object name, and the test function looks that
 * object up through the tag.
 */
#include "ui_mainwindow.h"

#include <QImageReader>
#include <QtTest>

class TstMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void objectTree_data();
    void objectTree();
    void childOrder_data();
    void childOrder();
    void focusChain();
    void gridShape();
    void gridPlacement_data();
    void gridPlacement();
    void boxContents_data();
    void boxContents();
    void spacers_data();
    void spacers();
    void sizes_data();
    void sizes();
    void fonts_data();
    void fonts();
    void styleSheets_data();
    void styleSheets();
    void fixedProperties_data();
    void fixedProperties();
    void tableViews_data();
    void tableViews();
    void actions_data();
    void actions();
    void barContents_data();
    void barContents();
    void windowParts();
    void windowName_data();
    void windowName();
    void windowResize_data();
    void windowResize();
    void sourceTexts_data();
    void sourceTexts();
    void retranslation();
};

namespace {

// Expected values shared by the font and style-sheet rows below.
const QString windowFamily = QStringLiteral("Microsoft YaHei UI Light");
const QString menuBarFamily = QString::fromUtf8("微软雅黑 Light");
const QString menuFamily = QStringLiteral("Microsoft JhengHei UI Light");
const QString fieldStyle = QStringLiteral("font: 25 11pt \"Microsoft YaHei UI Light\";");
const QString saveStyle = QStringLiteral("image: url(:/save.png);");
const QString statusStyle = QStringLiteral("color: rgb(0, 170, 0);\n");
const int defaultWeight = QFont::Normal;
// The field widgets' weight is compared as a raw number against QFont::weight, not as a
// QFont::Weight name.
const int fieldWeight = 3;

// The widgets that carry the field font and the field style sheet; progressBar has the style only.
const QStringList fieldFontWidgets{"connectEdit", "realEdit", "numEdit",      "sampleEdit", "modeEdit",
                                   "spinBox",     "backEdit", "numSavedEdit", "tableView",  "backTableView"};
// The seven line edits, which share alignment, read-only state and empty text in fixedProperties.
const QStringList lineEdits{"connectEdit", "realEdit", "numEdit", "sampleEdit", "modeEdit", "backEdit", "numSavedEdit"};

// window is declared before ui, so it is built first and exists when setupUi runs. ui holds
// pointers to objects that the window owns, so both live and die together.
struct Form
{
    Form() { ui.setupUi(&window); }

    QObject *object(const QString &name)
    {
        // The window's own name is matched first because findChild searches only descendants. An
        // unknown name gives null.
        return name == window.objectName() ? &window : window.findChild<QObject *>(name);
    }

    QMainWindow window;
    Ui_MainWindow ui;
};

// Every member of the form that is an object, in the order the form declares them.
QObjectList formObjects(const Ui_MainWindow &ui)
{
    // objectTree's member column indexes into this list, so the list and objectTree_data's rows
    // must stay in the same order.
    return {ui.clearAct,      ui.closeAct,         ui.ChineseAct,       ui.EnglishAct,       ui.exitAct,
            ui.centralwidget, ui.gridLayout,       ui.horizontalLayout, ui.readbackBtn,      ui.pushButton,
            ui.connectEdit,   ui.verticalLayout,   ui.realEdit,         ui.numEdit,          ui.verticalLayout_3,
            ui.sampleEdit,    ui.modeEdit,         ui.verticalLayout_4, ui.spinBox,          ui.saveRealBtn,
            ui.verticalLayout_2, ui.backEdit,      ui.progressBar,      ui.verticalLayout_5, ui.saveBackBtn,
            ui.numSavedEdit,  ui.tableView,        ui.backTableView,    ui.menubar,          ui.menu,
            ui.statusbar,     ui.toolBar};
}

// These names let childOrder and focusChain ignore objects that Qt creates inside the window and
// its widgets but that the form does not name.
QStringList formObjectNames(const Ui_MainWindow &ui)
{
    QStringList names;
    for (const QObject *object : formObjects(ui))
        names << object->objectName();
    return names;
}

// Spacers are not QObjects and carry no name, so this map gives them one. itemName looks them up
// by pointer.
QHash<QString, QSpacerItem *> formSpacers(const Ui_MainWindow &ui)
{
    return {{"horizontalSpacer", ui.horizontalSpacer},
            {"horizontalSpacer_2", ui.horizontalSpacer_2},
            {"horizontalSpacer_3", ui.horizontalSpacer_3}};
}

QString itemName(const Ui_MainWindow &ui, QLayoutItem *item)
{
    if (item->widget())
        return item->widget()->objectName();
    if (item->layout())
        return item->layout()->objectName();
    // A spacer is named by reverse lookup. An item that is neither a widget, a layout nor a known
    // spacer comes back as "<unknown item>", which then fails the tag comparison.
    return formSpacers(ui).key(item->spacerItem(), QStringLiteral("<unknown item>"));
}

// The result follows the order of objects, not of wanted, so it shows the actual child order.
QStringList namesIn(const QObjectList &objects, const QStringList &wanted)
{
    QStringList names;
    for (const QObject *object : objects) {
        if (wanted.contains(object->objectName()))
            names << object->objectName();
    }
    return names;
}

QStringList actionNames(const QWidget *container)
{
    QStringList names;
    for (const QAction *action : container->actions()) {
        if (action->isSeparator())
            names << QStringLiteral("<separator>");
        else
            names << (action->menu() ? action->menu()->objectName() : action->objectName());
    }
    return names;
}

void comparePropertyOf(QObject *object, const char *property, const QVariant &expected)
{
    QVERIFY(object);
    QVariant actual = object->property(property);
    // A missing object or property fails here. QVERIFY returns from this helper only, and QTest
    // still records the failure.
    QVERIFY2(actual.isValid(), property);
    // A value of another type is converted to the expected type first. For example,
    // contextMenuPolicy reads back as its enum, while the row gives an int.
    if (actual.userType() != expected.userType())
        QVERIFY2(actual.convert(expected.userType()), property);
    QCOMPARE(actual, expected);
}

// Records what the form asks the translators for and answers with a marked text.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        // Only the MainWindow context is recorded and answered. Any other context gets a null
        // string, which leaves the text to other translators or to the source.
        if (qstrcmp(context, "MainWindow") != 0)
            return QString();
        requests << QString::fromUtf8(sourceText);
        // retranslateUi is expected to pass no disambiguation and no plural count. The flag is
        // checked after the run instead of failing inside translate.
        if (disambiguation || n != -1)
            unexpectedArguments = true;
        // Each answer is the source text with a leading ~, so a property shows whether its text
        // went through translate.
        return QStringLiteral("~") + QString::fromUtf8(sourceText);
    }
    // installTranslator reports failure for an empty translator, and retranslation checks that
    // return value.
    bool isEmpty() const override { return false; }

    // Both fields are mutable because translate is const.
    mutable QStringList requests;
    mutable bool unexpectedArguments = false;
};

} // namespace

void TstMainWindowForm::objectTree_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // member counts up with each row, so the rows must follow formObjects' order.
    int member = 0;
    auto row = [&member](const char *name, const char *className, const char *parentName) {
        QTest::newRow(name) << member++ << QString(className) << QString(parentName);
    };
    row("clearAct", "QAction", "MainWindow");
    row("closeAct", "QAction", "MainWindow");
    row("ChineseAct", "QAction", "MainWindow");
    row("EnglishAct", "QAction", "MainWindow");
    row("exitAct", "QAction", "MainWindow");
    row("centralwidget", "QWidget", "MainWindow");
    row("gridLayout", "QGridLayout", "centralwidget");
    row("horizontalLayout", "QHBoxLayout", "gridLayout");
    row("readbackBtn", "QPushButton", "centralwidget");
    row("pushButton", "QPushButton", "centralwidget");
    row("connectEdit", "QLineEdit", "centralwidget");
    row("verticalLayout", "QVBoxLayout", "gridLayout");
    row("realEdit", "QLineEdit", "centralwidget");
    row("numEdit", "QLineEdit", "centralwidget");
    row("verticalLayout_3", "QVBoxLayout", "gridLayout");
    row("sampleEdit", "QLineEdit", "centralwidget");
    row("modeEdit", "QLineEdit", "centralwidget");
    row("verticalLayout_4", "QVBoxLayout", "gridLayout");
    row("spinBox", "QSpinBox", "centralwidget");
    row("saveRealBtn", "QPushButton", "centralwidget");
    row("verticalLayout_2", "QVBoxLayout", "gridLayout");
    row("backEdit", "QLineEdit", "centralwidget");
    row("progressBar", "QProgressBar", "centralwidget");
    row("verticalLayout_5", "QVBoxLayout", "gridLayout");
    row("saveBackBtn", "QPushButton", "centralwidget");
    row("numSavedEdit", "QLineEdit", "centralwidget");
    row("tableView", "QTableView", "centralwidget");
    row("backTableView", "QTableView", "centralwidget");
    row("menubar", "QMenuBar", "MainWindow");
    row("menu", "QMenu", "menubar");
    row("statusbar", "QStatusBar", "MainWindow");
    row("toolBar", "QToolBar", "MainWindow");
}

void TstMainWindowForm::objectTree()
{
    QFETCH(int, member);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    Form form;
    const QString name = QTest::currentDataTag();
    QObject *object = formObjects(form.ui).at(member);
    QCOMPARE(object->objectName(), name);
    QCOMPARE(QString(object->metaObject()->className()), className);
    QVERIFY(object->parent());
    QCOMPARE(object->parent()->objectName(), parentName);
    // The name occurs exactly once anywhere under the window.
    QCOMPARE(form.window.findChildren<QObject *>(name).size(), 1);
}

void TstMainWindowForm::childOrder_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QStringList>("children");

    QTest::newRow("window") << "MainWindow"
                            << QStringList{"clearAct", "closeAct", "ChineseAct", "EnglishAct", "exitAct",
                                           "centralwidget", "menubar", "statusbar", "toolBar"};
    QTest::newRow("central widget")
        << "centralwidget"
        << QStringList{"gridLayout", "readbackBtn", "pushButton", "connectEdit", "realEdit", "numEdit",
                       "sampleEdit", "modeEdit", "spinBox", "saveRealBtn", "backEdit", "progressBar",
                       "saveBackBtn", "numSavedEdit", "tableView", "backTableView"};
    QTest::newRow("grid") << "gridLayout"
                          << QStringList{"horizontalLayout", "verticalLayout", "verticalLayout_3",
                                         "verticalLayout_4", "verticalLayout_2", "verticalLayout_5"};
    QTest::newRow("menu bar") << "menubar" << QStringList{"menu"};
}

void TstMainWindowForm::childOrder()
{
    QFETCH(QString, parentName);
    QFETCH(QStringList, children);

    Form form;
    const QStringList formNames = formObjectNames(form.ui);
    // children() is in creation order. namesIn keeps that order but drops objects the form does
    // not name.
    QCOMPARE(namesIn(form.object(parentName)->children(), formNames), children);
}

void TstMainWindowForm::focusChain()
{
    Form form;
    const QStringList formNames = formObjectNames(form.ui);

    QStringList chain;
    // Walks the window's focus ring from the window back to itself. Only form widgets that accept
    // Tab are counted: the read-only line edits are in the chain, and progressBar is not in the
    // expected order.
    for (QWidget *w = form.window.nextInFocusChain(); w != &form.window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && formNames.contains(w->objectName()))
            chain << w->objectName();
    }
    QCOMPARE(chain, (QStringList{"readbackBtn", "pushButton", "connectEdit", "realEdit", "numEdit", "sampleEdit",
                                 "modeEdit", "spinBox", "saveRealBtn", "backEdit", "saveBackBtn", "numSavedEdit",
                                 "tableView", "backTableView"}));
}

void TstMainWindowForm::gridShape()
{
    Form form;
    QGridLayout *grid = form.ui.gridLayout;
    QCOMPARE(form.ui.centralwidget->layout(), grid);
    // There are 12 items: the button box, connectEdit, five vertical boxes, three spacers and two
    // tables. The grid is 4 rows by 8 columns because the tables span rows 2 and 3 and the last
    // spacer sits at column 7.
    QCOMPARE(grid->count(), 12);
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->columnCount(), 8);
    for (int row = 0; row < grid->rowCount(); ++row)
        QCOMPARE(grid->rowStretch(row), 0);
    for (int column = 0; column < grid->columnCount(); ++column)
        QCOMPARE(grid->columnStretch(column), 0);
}

void TstMainWindowForm::gridPlacement_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");
    QTest::addColumn<int>("columnSpan");

    // index follows the grid's itemAt order, the order in which items were added, so the rows must
    // stay in that order.
    int index = 0;
    auto row = [&index](const char *name, int row, int column, int rowSpan = 1, int columnSpan = 1) {
        QTest::newRow(name) << index++ << row << column << rowSpan << columnSpan;
    };
    row("horizontalLayout", 0, 1);
    row("connectEdit", 0, 2);
    row("verticalLayout", 1, 1);
    row("verticalLayout_3", 1, 2);
    row("verticalLayout_4", 1, 3);
    row("verticalLayout_2", 1, 5);
    row("verticalLayout_5", 1, 6);
    row("horizontalSpacer", 2, 0);
    // tableView covers rows 2 and 3 and columns 1 to 3. backTableView covers rows 2 and 3 and
    // columns 5 and 6, with horizontalSpacer_2 between them at column 4.
    row("tableView", 2, 1, 2, 3);
    row("horizontalSpacer_2", 2, 4);
    row("backTableView", 2, 5, 2, 2);
    row("horizontalSpacer_3", 3, 7);
}

void TstMainWindowForm::gridPlacement()
{
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);
    QFETCH(int, columnSpan);

    Form form;
    QLayoutItem *item = form.ui.gridLayout->itemAt(index);
    QVERIFY(item);
    QCOMPARE(itemName(form.ui, item), QString(QTest::currentDataTag()));
    QCOMPARE(item->alignment(), Qt::Alignment());

    // Starting from -1 makes a position call that writes nothing fail the comparisons.
    int actualRow = -1, actualColumn = -1, actualRowSpan = -1, actualColumnSpan = -1;
    form.ui.gridLayout->getItemPosition(index, &actualRow, &actualColumn, &actualRowSpan, &actualColumnSpan);
    QCOMPARE(actualRow, row);
    QCOMPARE(actualColumn, column);
    QCOMPARE(actualRowSpan, rowSpan);
    QCOMPARE(actualColumnSpan, columnSpan);
}

void TstMainWindowForm::boxContents_data()
{
    QTest::addColumn<QStringList>("widgets");
    QTest::addColumn<int>("stretch");

    QTest::newRow("horizontalLayout") << QStringList{"readbackBtn", "pushButton"} << 0;
    QTest::newRow("verticalLayout") << QStringList{"realEdit", "numEdit"} << 0;
    QTest::newRow("verticalLayout_3") << QStringList{"sampleEdit", "modeEdit"} << 0;
    QTest::newRow("verticalLayout_4") << QStringList{"spinBox", "saveRealBtn"} << 1;
    QTest::newRow("verticalLayout_2") << QStringList{"backEdit", "progressBar"} << 0;
    QTest::newRow("verticalLayout_5") << QStringList{"saveBackBtn", "numSavedEdit"} << 0;
}

void TstMainWindowForm::boxContents()
{
    QFETCH(QStringList, widgets);
    QFETCH(int, stretch);

    Form form;
    // The data tag is the box layout's object name.
    auto *box = qobject_cast<QBoxLayout *>(form.object(QTest::currentDataTag()));
    QVERIFY(box);
    QStringList actual;
    for (int i = 0; i < box->count(); ++i) {
        QVERIFY(box->itemAt(i)->widget());
        actual << box->itemAt(i)->widget()->objectName();
        // Every box item must be a widget. Only verticalLayout_4 gives its items stretch 1; all
        // others give 0.
        QCOMPARE(box->stretch(i), stretch);
        QCOMPARE(box->itemAt(i)->alignment(), Qt::Alignment());
    }
    QCOMPARE(actual, widgets);
}

void TstMainWindowForm::spacers_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSizePolicy::Policy>("horizontal");
    QTest::addColumn<QSizePolicy::Policy>("vertical");

    QTest::newRow("horizontalSpacer") << QSize(15, 20) << QSizePolicy::Preferred << QSizePolicy::Minimum;
    QTest::newRow("horizontalSpacer_2") << QSize(15, 228) << QSizePolicy::Fixed << QSizePolicy::Minimum;
    QTest::newRow("horizontalSpacer_3") << QSize(15, 20) << QSizePolicy::Fixed << QSizePolicy::Minimum;
}

void TstMainWindowForm::spacers()
{
    QFETCH(QSize, size);
    QFETCH(QSizePolicy::Policy, horizontal);
    QFETCH(QSizePolicy::Policy, vertical);

    Form form;
    QSpacerItem *spacer = formSpacers(form.ui).value(QTest::currentDataTag());
    QVERIFY(spacer);
    // A spacer's sizeHint is the size it was built with, e.g. 15 by 228 for the gap between the
    // two tables.
    QCOMPARE(spacer->sizeHint(), size);
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), horizontal);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), vertical);
}

void TstMainWindowForm::sizes_data()
{
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    // QWIDGETSIZE_MAX in a dimension means no maximum was set there.
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize height40(QWIDGETSIZE_MAX, 40);
    QTest::newRow("MainWindow") << QSize(961, 650) << unlimited;
    QTest::newRow("readbackBtn") << QSize(78, 40) << height40;
    QTest::newRow("pushButton") << QSize(78, 40) << height40;
    // Six of the seven line edits share this minimum; numSavedEdit has a narrower one of its own.
    for (const char *edit : {"connectEdit", "realEdit", "numEdit", "sampleEdit", "modeEdit", "backEdit"})
        QTest::newRow(edit) << QSize(160, 40) << unlimited;
    QTest::newRow("spinBox") << QSize(80, 40) << height40;
    QTest::newRow("saveRealBtn") << QSize(80, 40) << height40;
    QTest::newRow("progressBar") << QSize(150, 38) << unlimited;
    QTest::newRow("saveBackBtn") << QSize(60, 40) << height40;
    QTest::newRow("numSavedEdit") << QSize(60, 40) << unlimited;
    QTest::newRow("tableView") << QSize(580, 281) << unlimited;
    QTest::newRow("backTableView") << QSize(320, 281) << unlimited;
}

void TstMainWindowForm::sizes()
{
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    Form form;
    auto *widget = qobject_cast<QWidget *>(form.object(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);

    // The form replaces the class's own policy, control type included (a line edit grows in height).
    const QSizePolicy policy = widget->sizePolicy();
    QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(policy.verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(policy.horizontalStretch(), 0);
    QCOMPARE(policy.verticalStretch(), 0);
    QCOMPARE(policy.controlType(), QSizePolicy::DefaultType);
    QVERIFY(!policy.hasHeightForWidth());
}

void TstMainWindowForm::fonts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("ownFont");

    // ownFont says whether the widget set the font on itself (Qt::WA_SetFont) or only inherits it.
    // Rows for objects that are not widgets, such as actions, skip that check.
    for (const char *name : {"MainWindow", "clearAct", "closeAct", "ChineseAct", "EnglishAct", "exitAct", "toolBar"})
        QTest::newRow(name) << windowFamily << 11 << defaultWeight << true;
    QTest::newRow("readbackBtn") << windowFamily << 12 << defaultWeight << true;
    for (const QString &name : fieldFontWidgets)
        QTest::newRow(qPrintable(name)) << windowFamily << 11 << fieldWeight << true;
    QTest::newRow("menubar") << menuBarFamily << 11 << defaultWeight << true;
    QTest::newRow("menu") << menuFamily << 11 << defaultWeight << true;
    QTest::newRow("statusbar") << windowFamily << 11 << defaultWeight << true;
    // These rows inherit the window's family and size without a font of their own.
    for (const char *name : {"centralwidget", "pushButton", "saveRealBtn", "saveBackBtn", "progressBar"})
        QTest::newRow(name) << windowFamily << 11 << defaultWeight << false;
}

void TstMainWindowForm::fonts()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(int, weight);
    QFETCH(bool, ownFont);

    Form form;
    QObject *object = form.object(QTest::currentDataTag());
    QVERIFY(object);
    // The font is read through the property system, so actions and widgets are handled alike.
    const QFont font = object->property("font").value<QFont>();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), pointSize);
    QCOMPARE(font.weight(), weight);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    if (auto *widget = qobject_cast<QWidget *>(object))
        QCOMPARE(widget->testAttribute(Qt::WA_SetFont), ownFont);
}

void TstMainWindowForm::styleSheets_data()
{
    QTest::addColumn<QString>("styleSheet");

    for (const char *name : {"MainWindow", "readbackBtn", "pushButton", "centralwidget", "menubar", "menu", "toolBar"})
        QTest::newRow(name) << QString();
    for (const QString &name : fieldFontWidgets)
        QTest::newRow(qPrintable(name)) << fieldStyle;
    // progressBar takes the field style but not the field font, which is why it is missing from
    // fieldFontWidgets.
    QTest::newRow("progressBar") << fieldStyle;
    QTest::newRow("saveRealBtn") << saveStyle;
    QTest::newRow("saveBackBtn") << saveStyle;
    QTest::newRow("statusbar") << statusStyle;
}

void TstMainWindowForm::styleSheets()
{
    QFETCH(QString, styleSheet);

    Form form;
    auto *widget = qobject_cast<QWidget *>(form.object(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->styleSheet(), styleSheet);
}

void TstMainWindowForm::fixedProperties_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    auto row = [](const QString &object, const char *property, const QVariant &value) {
        // Tags join object and property, e.g. "spinBox minimum", because one object can appear in
        // several rows.
        QTest::addRow("%s %s", qPrintable(object), property) << object << QByteArray(property) << value;
    };
    // Enum values are given as int. comparePropertyOf converts the value it reads to int to match.
    row("MainWindow", "contextMenuPolicy", int(Qt::CustomContextMenu));
    for (const QString &edit : lineEdits) {
        row(edit, "alignment", int(Qt::AlignCenter));
        row(edit, "readOnly", true);
        row(edit, "text", QString());
    }
    row("readbackBtn", "checkable", false);
    row("readbackBtn", "autoExclusive", true);
    row("readbackBtn", "autoDefault", false);
    row("pushButton", "checkable", false);
    row("pushButton", "autoExclusive", true);
    row("saveRealBtn", "autoExclusive", false);
    row("saveBackBtn", "autoExclusive", false);
    row("spinBox", "singleStep", 50);
    // These are the form's own range and value. After a reset MainWindow shows 100 to 5000 and
    // 500.
    row("spinBox", "minimum", 0);
    row("spinBox", "maximum", 99);
    row("spinBox", "value", 0);
    row("progressBar", "value", 24);
    row("toolBar", "layoutDirection", int(Qt::LeftToRight));
    row("toolBar", "toolButtonStyle", int(Qt::ToolButtonTextUnderIcon));
    row("toolBar", "movable", true);
    row("toolBar", "floatable", true);
    row("menubar", "geometry", QRect(0, 0, 961, 26));
}

void TstMainWindowForm::fixedProperties()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    Form form;
    comparePropertyOf(form.object(objectName), property.constData(), value);
}

void TstMainWindowForm::tableViews_data()
{
    QTest::addColumn<Qt::ScrollBarPolicy>("horizontalScrollBar");
    QTest::addColumn<Qt::TextElideMode>("elideMode");
    QTest::addColumn<int>("defaultSectionSize");

    QTest::newRow("tableView") << Qt::ScrollBarAsNeeded << Qt::ElideLeft << 100;
    QTest::newRow("backTableView") << Qt::ScrollBarAlwaysOff << Qt::ElideRight << 160;
}

void TstMainWindowForm::tableViews()
{
    QFETCH(Qt::ScrollBarPolicy, horizontalScrollBar);
    QFETCH(Qt::TextElideMode, elideMode);
    QFETCH(int, defaultSectionSize);

    Form form;
    auto *view = qobject_cast<QTableView *>(form.object(QTest::currentDataTag()));
    QVERIFY(view);
    // setupUi attaches no model to either view.
    QVERIFY(!view->model());
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(view->horizontalScrollBarPolicy(), horizontalScrollBar);
    QCOMPARE(view->sizeAdjustPolicy(), QAbstractScrollArea::AdjustIgnored);
    QCOMPARE(view->autoScrollMargin(), 10);
    QCOMPARE(view->textElideMode(), elideMode);
    QCOMPARE(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QCOMPARE(view->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);

    const QHeaderView *header = view->horizontalHeader();
    QVERIFY(!header->isHidden());
    QVERIFY(!header->cascadingSectionResizes());
    QCOMPARE(header->minimumSectionSize(), 100);
    QCOMPARE(header->defaultSectionSize(), defaultSectionSize);
    QVERIFY(header->stretchLastSection());

    QVERIFY(view->verticalHeader()->isHidden());
}

void TstMainWindowForm::actions_data()
{
    QTest::addColumn<QString>("iconPath");

    QTest::newRow("clearAct") << ":/clear.png";
    QTest::newRow("closeAct") << ":/open device.png";
    QTest::newRow("ChineseAct") << ":/Chinese.png";
    QTest::newRow("EnglishAct") << ":/lang_zh.png";
    QTest::newRow("exitAct") << ":/exit.png";
}

void TstMainWindowForm::actions()
{
    QFETCH(QString, iconPath);

    Form form;
    auto *action = qobject_cast<QAction *>(form.object(QTest::currentDataTag()));
    QVERIFY(action);
    QVERIFY(!action->isCheckable());
    QVERIFY(action->shortcut().isEmpty());
    QVERIFY(action->statusTip().isEmpty());

    // A ":/" path exists only when a resource bundle provides it, so without the bundle the icon
    // check is skipped rather than failed.
    if (!QFile::exists(iconPath))
        QSKIP("the image bundle is not linked into this test");
    // The icon holds exactly one size, the image file's own.
    QCOMPARE(action->icon().availableSizes(), QList<QSize>{QImageReader(iconPath).size()});
}

void TstMainWindowForm::barContents_data()
{
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("toolBar") << QStringList{"clearAct", "closeAct", "exitAct"};
    QTest::newRow("menu") << QStringList{"ChineseAct", "EnglishAct"};
    // The menu bar lists the menu through its menu action, which actionNames reports under the
    // menu's name.
    QTest::newRow("menubar") << QStringList{"menu"};
}

void TstMainWindowForm::barContents()
{
    QFETCH(QStringList, entries);

    Form form;
    auto *bar = qobject_cast<QWidget *>(form.object(QTest::currentDataTag()));
    QVERIFY(bar);
    QCOMPARE(actionNames(bar), entries);
}

void TstMainWindowForm::windowParts()
{
    Form form;
    QCOMPARE(form.window.centralWidget(), form.ui.centralwidget);
    QCOMPARE(form.window.menuBar(), form.ui.menubar);
    QCOMPARE(form.window.statusBar(), form.ui.statusbar);
    QCOMPARE(form.window.toolBarArea(form.ui.toolBar), Qt::TopToolBarArea);
    QVERIFY(!form.window.toolBarBreak(form.ui.toolBar));
    // The form sets no window icon.
    QVERIFY(!form.window.testAttribute(Qt::WA_SetWindowIcon));
}

void TstMainWindowForm::windowName_data()
{
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("name");

    // setupUi names the window MainWindow only when it has no name yet; a name given before is
    // kept.
    QTest::newRow("unnamed window") << QString() << "MainWindow";
    QTest::newRow("named window keeps its name") << "meterWindow" << "meterWindow";
}

void TstMainWindowForm::windowName()
{
    QFETCH(QString, givenName);
    QFETCH(QString, name);

    QMainWindow window;
    window.setObjectName(givenName);
    Ui_MainWindow ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), name);
}

void TstMainWindowForm::windowResize_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("result");

    // An invalid size means no resize, so this row sees the size that setupUi left. A request
    // below the 961 by 650 minimum is raised in each dimension separately: 900 by 700 becomes 961
    // by 700.
    QTest::newRow("as built") << QSize() << QSize(961, 650);
    QTest::newRow("smaller stops at the minimum") << QSize(640, 480) << QSize(961, 650);
    QTest::newRow("narrower only") << QSize(900, 700) << QSize(961, 700);
    QTest::newRow("larger") << QSize(1280, 900) << QSize(1280, 900);
}

void TstMainWindowForm::windowResize()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, result);

    Form form;
    if (requested.isValid())
        form.window.resize(requested);
    QCOMPARE(form.window.size(), result);
}

void TstMainWindowForm::sourceTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

    auto row = [](const char *object, const char *property, const char *text) {
        // The texts are the form's source strings, before any translator acts.
        QTest::addRow("%s %s", object, property) << QString(object) << QByteArray(property) << QString::fromUtf8(text);
    };
    row("MainWindow", "windowTitle", "MainWindow");
    row("clearAct", "text", "清除");
    row("clearAct", "toolTip", "清除数据");
    row("closeAct", "text", "关闭");
    row("closeAct", "toolTip", "断开设备连接");
    row("ChineseAct", "text", "中文");
    row("ChineseAct", "toolTip", "中文界面");
    row("EnglishAct", "text", "英文");
    row("EnglishAct", "toolTip", "英文界面");
    row("exitAct", "text", "退出");
    row("exitAct", "toolTip", "退出程序");
    // The four push buttons have no text in the form.
    row("readbackBtn", "text", "");
    row("pushButton", "text", "");
    row("spinBox", "suffix", "ms");
    // A spin box's text is its value followed by its suffix: 0 and ms.
    row("spinBox", "text", "0ms");
    row("saveRealBtn", "text", "");
    row("saveBackBtn", "text", "");
    row("menu", "title", "语言");
    row("toolBar", "windowTitle", "toolBar");
}

void TstMainWindowForm::sourceTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);

    Form form;
    comparePropertyOf(form.object(objectName), property.constData(), text);
}

void TstMainWindowForm::retranslation()
{
    Form form;
    RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Cleared so the list holds only what retranslateUi asks for.
    translator.requests.clear();
    form.ui.retranslateUi(&form.window);
    // Removed before the checks, so the translator is not left installed after a failure.
    QCoreApplication::removeTranslator(&translator);

    // There is one request per translated property, in the order retranslateUi sets them. The
    // first is the window title. The empty button texts are never requested.
    QCOMPARE(translator.requests,
             (QStringList{"MainWindow", QString::fromUtf8("清除"), QString::fromUtf8("清除数据"),
                          QString::fromUtf8("关闭"), QString::fromUtf8("断开设备连接"), QString::fromUtf8("中文"),
                          QString::fromUtf8("中文界面"), QString::fromUtf8("英文"), QString::fromUtf8("英文界面"),
                          QString::fromUtf8("退出"), QString::fromUtf8("退出程序"), "ms", QString::fromUtf8("语言"),
                          "toolBar"}));
    QVERIFY(!translator.unexpectedArguments);
    // Translated properties now carry the ~ mark, e.g. the menu title and the spin box suffix,
    // while the buttons stay empty.
    QCOMPARE(form.ui.menu->title(), QString::fromUtf8("~语言"));
    QCOMPARE(form.ui.spinBox->suffix(), QStringLiteral("~ms"));
    for (const QPushButton *button : {form.ui.readbackBtn, form.ui.pushButton, form.ui.saveRealBtn, form.ui.saveBackBtn})
        QVERIFY(button->text().isEmpty());
}

QTEST_MAIN(TstMainWindowForm)
#include "tst_mainwindowform.moc"
