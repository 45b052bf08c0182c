#include "scale/widgets/WeightDisplay.h"
#include "util/Format.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor textoPronto(0xFF00FF00u);
const QColor textoNaoPronto(0xFFFFFF00u);
const QColor botaoPronto(0xFF0FB603u);
const QColor botaoNaoPronto(0xFFFF0000u);

QLabel *rotulo(const QString &texto, QWidget *pai)
{
    auto *label = new QLabel(texto, pai);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
} // namespace

WeightDisplay::WeightDisplay(WeighingStation &estacao, WeightDisplayOptions opcoes, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WeightDisplay"));
    m_tareFromReadings = opcoes.TareFromReadings;
    m_txtPeso = rotulo(opcoes.InitialText, this);
    m_txtPeso->setObjectName(QStringLiteral("txtPeso"));
    QFont grande = m_txtPeso->font();
    grande.setPointSize(32);
    grande.setBold(true);
    m_txtPeso->setFont(grande);
    m_txtPeso->setMinimumHeight(64);

    m_txtPesoBruto = rotulo(opcoes.InitialText, this);
    m_txtPesoBruto->setObjectName(QStringLiteral("txtPesoBruto"));
    m_txtTara = rotulo(opcoes.InitialText, this);
    m_txtTara->setObjectName(QStringLiteral("txtTara"));
    m_txtStatusConexao = new QLabel(estacao.StatusText(), this);
    m_txtStatusConexao->setObjectName(QStringLiteral("txtStatusConexao"));
    m_txtStatusConexao->setVisible(opcoes.ShowStatus);

    m_btnConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    m_btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    m_btnConfirmar->setMinimumHeight(MinimumButtonHeight);
    m_btnConfirmar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_btnConfirmar->setEnabled(estacao.ConfirmationEnabled());
    m_lblAtalhoConfirmar = new QLabel(opcoes.Shortcut.toString(QKeySequence::NativeText), m_btnConfirmar);
    m_lblAtalhoConfirmar->setObjectName(QStringLiteral("lblAtalhoConfirmar"));
    m_lblAtalhoConfirmar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lblAtalhoConfirmar->move(8, 4);

    m_glyphPesagemAutomatica = new QToolButton(this);
    m_glyphPesagemAutomatica->setObjectName(QStringLiteral("GlyphPesagemAutomatica"));
    // Two lines: the caption's words whole beside the confirmation on a 360 px handheld.
    m_glyphPesagemAutomatica->setText(QStringLiteral("Pesagem\nAutomática"));
    m_glyphPesagemAutomatica->setCheckable(true);
    m_glyphPesagemAutomatica->setChecked(estacao.FPesagemAutomatica());
    m_glyphPesagemAutomatica->setMinimumSize(96, MinimumButtonHeight);

    m_txtAviso = new QLabel(this);
    m_txtAviso->setObjectName(QStringLiteral("txtAviso"));
    m_txtAviso->setProperty("role", QStringLiteral("danger"));
    m_txtAviso->setWordWrap(true);
    m_txtAviso->hide();

    auto *liquido = new QLabel(QStringLiteral("Peso Líquido"), this);
    liquido->setObjectName(QStringLiteral("lblPesoLiquido"));
    auto *pesos = new QGridLayout;
    pesos->addWidget(new QLabel(QStringLiteral("Peso Bruto"), this), 0, 0);
    pesos->addWidget(m_txtPesoBruto, 0, 1);
    pesos->addWidget(new QLabel(QStringLiteral("Tara"), this), 1, 0);
    pesos->addWidget(m_txtTara, 1, 1);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(m_btnConfirmar, 1);
    botoes->addWidget(m_glyphPesagemAutomatica);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(liquido);
    layout->addWidget(m_txtPeso);
    layout->addLayout(pesos);
    layout->addWidget(m_txtAviso);
    layout->addWidget(m_txtStatusConexao);
    layout->addLayout(botoes);

    SetReadyColours(false);

    connect(m_btnConfirmar, &QPushButton::clicked, this, &WeightDisplay::confirmRequested);
    connect(m_glyphPesagemAutomatica, &QToolButton::clicked, &estacao, &WeighingStation::ActPesagemAutomatica);

    connect(&estacao, &WeighingStation::readingChanged, this, &WeightDisplay::ShowReading);
    connect(&estacao, &WeighingStation::waitingForWeighing, this, &WeightDisplay::ShowWaitingForWeighing);
    connect(&estacao, &WeighingStation::statusChanged, m_txtStatusConexao, &QLabel::setText);
    connect(&estacao, &WeighingStation::confirmationEnabledChanged, this, [this](bool habilitada) {
        m_btnConfirmar->setEnabled(habilitada);
        ColourConfirmation();
    });
    connect(&estacao, &WeighingStation::automaticWeighingChanged, m_glyphPesagemAutomatica, &QToolButton::setChecked);
}

// The terminal's number format, as every other weight on the screens (a pt-BR terminal shows
// "12,250", never "12.250", which an operator reads as twelve tonnes).
QString WeightDisplay::FormatWeight(double kg) { return LocaleTerminal().toString(kg, 'f', 3); }

void WeightDisplay::ShowWaitingForWeighing() { m_txtPeso->setText(QStringLiteral("Aguardando Pesagem...")); }

void WeightDisplay::ShowReading(const WeightReading &leitura)
{
    m_txtPeso->setText(FormatWeight(leitura.Net));
    m_txtPesoBruto->setText(FormatWeight(leitura.Gross));
    if (m_tareFromReadings)
        m_txtTara->setText(FormatWeight(leitura.Tare));
    m_txtAviso->setText(leitura.Notice);
    m_txtAviso->setVisible(!leitura.Notice.isEmpty());
    SetReadyColours(leitura.Ready);
}

void WeightDisplay::SetReadyColours(bool pronto)
{
    // Frames come many times a second with the same state; a new style sheet re-polishes the
    // widgets, so it is set only when the state turns.
    if (m_pronto == pronto)
        return;
    m_pronto = pronto;
    // A style sheet, not the palette: the screens' shared style sheet would override a
    // palette colour and leave dark digits on the black panel.
    m_txtPeso->setStyleSheet(
        QStringLiteral("QLabel { background: black; color: %1; font-size: 32pt; font-weight: bold; }")
            .arg((pronto ? textoPronto : textoNaoPronto).name()));
    ColourConfirmation();
}

void WeightDisplay::ColourConfirmation()
{
    // Green only when a tap records: a stable package that was already confirmed, or lies
    // outside the window, keeps the button red.
    const QColor cor = m_pronto.value_or(false) && m_btnConfirmar->isEnabled() ? botaoPronto : botaoNaoPronto;
    const QString atalho = QStringLiteral("color: %1; background: white; padding: 1px 3px;").arg(cor.name());
    if (m_lblAtalhoConfirmar->styleSheet() != atalho) {
        m_lblAtalhoConfirmar->setStyleSheet(atalho);
        m_lblAtalhoConfirmar->adjustSize();
    }
    // The caption starts right of the shortcut badge, however narrow the button.
    const int badge = m_lblAtalhoConfirmar->geometry().right() + 8;
    const QString estilo = QStringLiteral("QPushButton { background-color: %1; border: 2px solid %1; color: white; "
                                          "font-weight: bold; padding-left: %2px; padding-right: 8px; }"
                                          "QPushButton:disabled { color: #f0f0f0; }")
                               .arg(cor.name())
                               .arg(badge);
    // Set only when it changes: a new style sheet re-polishes the button.
    if (estilo != m_estiloConfirmar) {
        m_estiloConfirmar = estilo;
        m_btnConfirmar->setStyleSheet(estilo);
    }
}
