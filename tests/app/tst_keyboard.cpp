// A terminal with a scanner and a keypad and no window manager (a kiosk handheld): boxes
// take the keyboard and give it back, a scan typed while a box is open reaches the field
// once the box has closed, function keys reach their buttons wherever the focus went and
// whether their menu is folded or not, and a closing drawer hands the keyboard back to
// the page's code field.
//
// The offscreen platform, like a display without a window manager, activates nothing by
// itself when a window closes: whatever the program does not activate stays inactive.
// Boxes are shown for real here (not scripted).

#include "app/BarcodeField.h"
#include "app/MDAppForm.h"
#include "app/forms/FormPesquisa.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "platform/widgets/TableList.h"
#include "production/ParamGlobal.h"
#include "tests/common/GuiFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QString kRecusada = QStringLiteral("10010008");

// A screen that reads labels: a refused label keeps its code for the next scan and says
// why; a good one is recorded, the field emptied, and a box says so. F5 records a
// note, F6 presses an action of a menu folded away, F7 one on another page.
class LabelScreen : public TMDAppForm
{
public:
    LabelScreen()
    {
        auto *layout = new QVBoxLayout(tbMain());
        codigo = new QLineEdit(tbMain());
        codigo->setObjectName(QStringLiteral("edtCodigo"));
        layout->addWidget(codigo);
        auto *ler = new QPushButton(QStringLiteral("Ler"), tbMain());
        layout->addWidget(ler);
        campo = new BarcodeField(codigo, ler);
        gravar = new QPushButton(QStringLiteral("Gravar"), tbMain());
        layout->addWidget(gravar);
        auto *menu = new QWidget(tbMain()); // the handheld's ☰ panel, folded
        auto *menuLayout = new QVBoxLayout(menu);
        estornar = new QPushButton(QStringLiteral("Estornar"), menu);
        menuLayout->addWidget(estornar);
        layout->addWidget(menu);
        menu->hide();
        auto *outra = new QWidget;
        outra->setObjectName(QStringLiteral("tbOutra"));
        TabControlClient()->insertWidget(1, outra);
        detalhes = new QPushButton(QStringLiteral("Detalhes"), outra);
        ChooseAuxiliaryTarget(/*alwaysDrawer=*/true);

        Liga(ler, &QPushButton::clicked, [this] {
            const QString code = codigo->text();
            if (code == kRecusada) {
                campo->KeepForNextScan();
                throw ERecusa(QStringLiteral("Etiqueta não pertence à ordem"));
            }
            lidas << code;
            campo->Ready();
            TDialogService::MessageDialog(QStringLiteral("Etiqueta estornada com sucesso!"),
                                          TDialogService::Kind::Information, QMessageBox::Ok, QMessageBox::Ok);
        });
        for (QPushButton *button : {gravar, estornar, detalhes})
            Liga(button, &QPushButton::clicked, [this, button] { acoes << button->text(); });
        LigaTecla(QKeySequence(Qt::Key_F5), gravar);
        LigaTecla(QKeySequence(Qt::Key_F6), estornar);
        LigaTecla(QKeySequence(Qt::Key_F7), detalhes);
        resize(480, 400);
    }

    QLineEdit *codigo;
    BarcodeField *campo;
    QPushButton *gravar;
    QPushButton *estornar;
    QPushButton *detalhes;
    QStringList lidas;
    QStringList acoes;
};

// A main window standing for the real one: a menu column beside the screen it hosts.
class Window : public TMDAppForm
{
public:
    Window()
    {
        auto *layout = new QHBoxLayout(tbMain());
        menu = new QPushButton(QStringLiteral("Entrada da Produção"), tbMain());
        layout->addWidget(menu);
        container = new QWidget(tbMain());
        layout->addWidget(container, 1);
        resize(800, 500);
        screen = FormOpen<LabelScreen>(container);
    }
    QPushButton *menu;
    QWidget *container;
    LabelScreen *screen;
};

// The box open on top, if any.
QMessageBox *openBox() { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }

// What a wedge scanner does: the code's keys, then Enter, to whatever has the keyboard.
void scan(const QString &code)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY(target);
    QTest::keyClicks(target, code);
    QTest::keyClick(target, Qt::Key_Return);
}

// A key as the platform hands it over: to the active window, whose focus decides.
void press(Qt::Key key)
{
    QWindow *window = QApplication::activeWindow() ? QApplication::activeWindow()->windowHandle() : nullptr;
    QVERIFY2(window, "no window has the keyboard");
    QTest::keyClick(window, key);
}

bool showAndActivate(QWidget &window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}
} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    void init() { TDialogService::SetScripted(false); }
    void cleanup()
    {
        while (QMessageBox *box = openBox())
            box->done(0);
        GuiFixture::Settle();
        TDialogService::SetScripted(true);
    }

    // A box that reports on a scan does not eat the next one: the scan waits while the
    // box is open, the box closes on its own key only, then the scan is read.
    void scanWhileABoxIsOpenIsReadAfterIt_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("refusal") << kRecusada << QStringList{QStringLiteral("10010004")};
        QTest::newRow("success") << QStringLiteral("10010003")
                                 << QStringList{QStringLiteral("10010003"), QStringLiteral("10010004")};
    }
    void scanWhileABoxIsOpenIsReadAfterIt()
    {
        QFETCH(QString, first);
        QFETCH(QStringList, read);
        LabelScreen screen;
        QVERIFY(showAndActivate(screen));
        screen.codigo->setFocus();
        scan(first);
        QTRY_VERIFY(openBox());
        QMessageBox *box = openBox();
        QTRY_COMPARE(QApplication::activeWindow(), box);

        scan(QStringLiteral("10010004"));
        QVERIFY(box->isVisible()); // the scanner's Enter did not close it
        QCOMPARE(screen.lidas.size(), read.size() - 1);

        press(Qt::Key_Return); // the operator's own key
        QTRY_COMPARE(screen.lidas, read); // read whole, not appended to the refused code
    }

    // An error box (the application-wide one) gives the keyboard back to the window it
    // covered: F5 works again without a tap.
    void functionKeysWorkAfterAnErrorBox()
    {
        LabelScreen screen;
        int tries = 0;
        screen.Liga(screen.gravar, &QPushButton::clicked, [&tries] {
            ++tries;
            throw Exception(QStringLiteral("Falha de acesso ao servidor"));
        });
        QVERIFY(showAndActivate(screen));
        press(Qt::Key_F5);
        QTRY_VERIFY(openBox());
        QCOMPARE(tries, 1);
        QTRY_COMPARE(QApplication::activeWindow(), openBox());
        press(Qt::Key_Return);
        QTRY_COMPARE(QApplication::activeWindow(), &screen);
        press(Qt::Key_F5);
        QTRY_COMPARE(tries, 2);
    }

    // Two warnings stacked: Return closes the top one, then the one below; a label scanned
    // meanwhile is read once both are gone.
    void stackedBoxesCloseOneByOneAndKeepTheScan()
    {
        LabelScreen screen;
        QVERIFY(showAndActivate(screen));
        screen.codigo->setFocus();
        TDialogService::ShowWarning(QStringLiteral("Produção gravada, mas as etiquetas não foram impressas"));
        QTRY_VERIFY(openBox());
        QMessageBox *below = openBox();
        QTRY_COMPARE(QApplication::activeWindow(), below);
        TDialogService::ShowWarning(QStringLiteral("Falha ao imprimir a etiqueta pallet"));
        QTRY_VERIFY(openBox() != below);
        QMessageBox *top = openBox();
        QTRY_COMPARE(QApplication::activeWindow(), top);

        scan(QStringLiteral("10010003"));
        press(Qt::Key_Return);
        QTRY_VERIFY(!top->isVisible() || openBox() == below);
        QTRY_COMPARE(QApplication::activeWindow(), below);
        QVERIFY(screen.lidas.isEmpty());
        press(Qt::Key_Return);
        QTRY_COMPARE(screen.lidas, QStringList{QStringLiteral("10010003")});
    }

    // A function key acts as its button would: enabled, not hidden itself, its page in
    // front; a menu folded away (a handheld's ☰ panel) does not stop it.
    void functionKeyFollowsItsButtonFoldedOrNot_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("acted");
        QTest::newRow("shown") << int(Qt::Key_F5) << QString() << QStringList{QStringLiteral("Gravar")};
        QTest::newRow("disabled") << int(Qt::Key_F5) << QStringLiteral("disabled") << QStringList();
        QTest::newRow("hidden itself") << int(Qt::Key_F5) << QStringLiteral("hidden") << QStringList();
        QTest::newRow("in a folded menu") << int(Qt::Key_F6) << QString() << QStringList{QStringLiteral("Estornar")};
        QTest::newRow("its page not in front") << int(Qt::Key_F7) << QString() << QStringList();
        QTest::newRow("its page in front")
            << int(Qt::Key_F7) << QStringLiteral("other page") << QStringList{QStringLiteral("Detalhes")};
    }
    void functionKeyFollowsItsButtonFoldedOrNot()
    {
        QFETCH(int, key);
        QFETCH(QString, state);
        QFETCH(QStringList, acted);
        LabelScreen screen;
        QVERIFY(showAndActivate(screen));
        if (state == QLatin1String("disabled"))
            screen.gravar->setEnabled(false);
        else if (state == QLatin1String("hidden"))
            screen.gravar->hide();
        else if (state == QLatin1String("other page"))
            screen.ActivateTab(screen.TabControlClient()->widget(1));
        press(Qt::Key(key));
        GuiFixture::Settle();
        QCOMPARE(screen.acoes, acted);
    }

    // The keys belong to the screen while it is on the window, wherever the focus is: on
    // the main window's menu beside it, or nowhere after a question was answered.
    void functionKeysWorkWithTheFocusOutsideTheScreen_data()
    {
        QTest::addColumn<bool>("onTheMenu");
        QTest::newRow("focus on the menu beside the screen") << true;
        QTest::newRow("focus nowhere after a question") << false;
    }
    void functionKeysWorkWithTheFocusOutsideTheScreen()
    {
        QFETCH(bool, onTheMenu);
        Window window;
        QVERIFY(showAndActivate(window));
        if (onTheMenu) {
            window.menu->setFocus();
        } else {
            window.screen->Pergunta(QStringLiteral("Deseja criar novo pallet?"), window.screen->estornar, [] {});
            QTRY_VERIFY(openBox());
            QTRY_COMPARE(QApplication::activeWindow(), openBox());
            QTest::keyClick(openBox()->button(QMessageBox::Yes), Qt::Key_Space);
            QTRY_VERIFY(!openBox());
            if (QWidget *focus = QApplication::focusWidget())
                focus->clearFocus();
        }
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        press(Qt::Key_F5);
        QTRY_COMPARE(window.screen->acoes, QStringList{QStringLiteral("Gravar")});
    }

    // Closing a drawer, by the screen or by the list it held, gives the keyboard back to
    // the page's code field, so the next scan lands there.
    void closingADrawerReturnsTheFocusToTheCodeField_data()
    {
        QTest::addColumn<bool>("pickList");
        QTest::newRow("closed by the screen") << false;
        QTest::newRow("pick list left with Esc") << true;
    }
    void closingADrawerReturnsTheFocusToTheCodeField()
    {
        QFETCH(bool, pickList);
        if (!ParamGlobal)
            ParamGlobal = new TParamGlobal;
        TFDMemTable produtos(QStringLiteral("tProduto"));
        produtos.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
        produtos.Open();
        produtos.Append();
        produtos.FieldByName(u"DESCRICAO").SetAsString(QStringLiteral("CUPIM BOVINO"));
        produtos.Post();

        LabelScreen screen;
        QVERIFY(showAndActivate(screen));
        screen.codigo->setFocus();
        auto *drawer = qobject_cast<TMultiView *>(screen.TargetTab.data());
        QVERIFY(drawer);
        if (pickList) {
            auto *lista = screen.FormOpen<TFormPesquisa>(screen.TargetContainer);
            lista->SetParams(produtos, QStringLiteral("DESCRICAO"), QStringLiteral("Produto"));
            screen.ActivateTab(screen.TargetTab);
            QTRY_VERIFY(drawer->isAncestorOf(QApplication::focusWidget()));
            press(Qt::Key_Escape);
        } else {
            auto *busca = new QLineEdit(screen.TargetContainer);
            screen.ActivateTab(screen.TargetTab);
            busca->show();
            busca->setFocus();
            QTRY_VERIFY(busca->hasFocus());
            drawer->HideMaster();
        }
        QVERIFY(!drawer->IsShowed());
        QTRY_VERIFY(screen.codigo->hasFocus());
        scan(QStringLiteral("10010003"));
        QTRY_COMPARE(screen.lidas, QStringList{QStringLiteral("10010003")});
    }

    // Enter on a row of a screen's list opens it as a tap does (a programming row).
    void enterOnARowClicksIt()
    {
        TFDMemTable programacao(QStringLiteral("tProgramacao"));
        programacao.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
        programacao.Open();
        for (const char *produto : {"CUPIM BOVINO", "PICANHA BOVINA"}) {
            programacao.Append();
            programacao.FieldByName(u"DESCRICAO").SetAsString(QString::fromUtf8(produto));
            programacao.Post();
        }
        QListView view;
        ShowTableInList(&view, programacao, [](const TFDMemTable &t, int recNo, int role) -> QVariant {
            return role == Qt::DisplayRole ? QVariant(t.RecordText(recNo, 0)) : QVariant();
        });
        QSignalSpy clicked(&view, &QListView::clicked);
        view.setCurrentIndex(view.model()->index(1, 0));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().toModelIndex().row(), 1);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
