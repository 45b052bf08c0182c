#pragma once

#include "scale/WeighingStation.h"

#include <QKeySequence>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

// What differs between the weighing screens.
struct WeightDisplayOptions
{
    // The bone-in screen has no status line.
    bool ShowStatus = true;
    // Weight shown before any reading ("0.00" on pre-weighing, "0.000" on bone-in).
    QString InitialText = QStringLiteral("0.00");
    // The confirmation's function key, shown on the button; the screen binds it to the
    // button (TMDAppForm::LigaTecla), so it acts only while the button is enabled.
    QKeySequence Shortcut = QKeySequence(Qt::Key_F2);
    // Each reading shows the tare it subtracted (bone-in); the pre-weighing screen shows the
    // tare of the package's pieces itself.
    bool TareFromReadings = true;
};

// The weight display of a weighing screen: net weight large, gross and tare, link status,
// the confirmation button in the ready/not-ready colours with its shortcut caption, and
// the automatic-weighing switch. It only shows what the station says and hands the
// operator's actions back; the screen connects confirmRequested to its confirmation.
// Sized for a 360 px wide handheld screen, with finger-sized buttons.
class WeightDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit WeightDisplay(WeighingStation &estacao, WeightDisplayOptions opcoes = {}, QWidget *parent = nullptr);

    QLabel *txtPeso() const { return m_txtPeso; }
    QLabel *txtPesoBruto() const { return m_txtPesoBruto; }
    QLabel *txtTara() const { return m_txtTara; }
    QLabel *txtStatusConexao() const { return m_txtStatusConexao; }
    QPushButton *btnConfirmar() const { return m_btnConfirmar; }
    QLabel *lblAtalhoConfirmar() const { return m_lblAtalhoConfirmar; }
    QToolButton *GlyphPesagemAutomatica() const { return m_glyphPesagemAutomatica; }
    // Why the weight shown cannot be confirmed (hidden when it can).
    QLabel *txtAviso() const { return m_txtAviso; }

    // Weight in the display format ("###,##0.000" in the system's number format).
    static QString FormatWeight(double kg);

    static constexpr int MinimumButtonHeight = 56;

signals:
    void confirmRequested();

private:
    void ShowReading(const WeightReading &leitura);
    void ShowWaitingForWeighing();
    void SetReadyColours(bool pronto);
    void ColourConfirmation();

    QLabel *m_txtPeso;
    QLabel *m_txtPesoBruto;
    QLabel *m_txtTara;
    QLabel *m_txtStatusConexao;
    QPushButton *m_btnConfirmar;
    QLabel *m_lblAtalhoConfirmar;
    QLabel *m_txtAviso;
    bool m_tareFromReadings = true;
    QToolButton *m_glyphPesagemAutomatica;
    std::optional<bool> m_pronto; // the colours shown; none before the first
    QString m_estiloConfirmar; // the confirmation's style sheet in force
};
