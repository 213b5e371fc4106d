/*
 * Builds the about box from an upper framed panel with the product name and version, a lower panel
 * with the maker, support and link labels, and a centred OK button that accepts the dialog.
 * RunAboutBox sets the two "-Not Set-" labels and the caption after construction and before exec,
 * so the texts must be set between those two steps. TLinkLabel opens its prefix followed by its
 * text when the left button is released over it; only the e-mail label has a prefix, "mailto:".
 * Each time the box is shown it is centred and OK takes the focus, and a bare F1 opens help topic
 * kHelpContext.
 */
#include "app/gui/AboutBox.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/UserInterface.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::app {
namespace {

// The project's own texts: no organisation stands behind these addresses.
constexpr const char* kMaker = "The KIVO project";
constexpr const char* kSupportEmail = "kivo-support@example.org";
constexpr const char* kHelpline = "Helpline: +1 555 0100";
constexpr const char* kWebPage = "https://www.example.org/kivo";
constexpr const char* kShipmentGuidelines = "https://www.example.org/kivo/shipment-guidelines.html";

// Each byte becomes the character with the same code, and the explicit size keeps any embedded
// null bytes.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The label is owned by parent and is deleted with it, so the caller keeps only a pointer.
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

TLinkLabel::TLinkLabel(const QString& text, const char* prefix, QWidget* parent) : QLabel(text, parent), prefix_(prefix) {
  setCursor(Qt::PointingHandCursor);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setStyleSheet(QStringLiteral("color: blue"));
}

// The text goes back through Latin-1, where Qt turns characters outside Latin-1 into '?'; with an
// empty prefix the address is the label's text alone.
std::string TLinkLabel::Address() const { return prefix_ + text().toLatin1().toStdString(); }

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Both the button and the release point are checked, so a press that is dragged off the label
  // before release opens nothing and goes to QLabel instead.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    OpenUrl(Address());
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));

  auto* upper = new QFrame(this);
  upper->setObjectName(QStringLiteral("Panel1"));
  upper->setFrameShape(QFrame::StyledPanel);
  auto* upperGrid = new QGridLayout(upper);
  upperGrid->addWidget(new QLabel(QStringLiteral("Product Name:"), upper), 0, 0);
  ProductName = NamedLabel(QStringLiteral("-Not Set-"), "ProductName", upper);
  upperGrid->addWidget(ProductName, 0, 1);
  upperGrid->addWidget(new QLabel(QStringLiteral("Version:"), upper), 1, 0);
  Version = NamedLabel(QStringLiteral("-Not Set-"), "Version", upper);
  upperGrid->addWidget(Version, 1, 1);
  // Only the value column stretches, so the captions keep their natural width and the values take
  // the spare room.
  upperGrid->setColumnStretch(1, 1);

  auto* lower = new QFrame(this);
  lower->setObjectName(QStringLiteral("Panel2"));
  lower->setFrameShape(QFrame::StyledPanel);
  auto* lowerColumn = new QVBoxLayout(lower);
  CompanyLbl = NamedLabel(QLatin1String(kMaker), "CompanyLbl", lower);
  lowerColumn->addWidget(CompanyLbl);
  lowerColumn->addSpacing(6);
  lowerColumn->addWidget(new QLabel(QStringLiteral("Technical Support"), lower));
  EmailLbl = new TLinkLabel(QLatin1String(kSupportEmail), "mailto:", lower);
  EmailLbl->setObjectName(QStringLiteral("EmailLbl"));
  lowerColumn->addWidget(EmailLbl);
  HelplineLbl = NamedLabel(QLatin1String(kHelpline), "HelplineLbl", lower);
  lowerColumn->addWidget(HelplineLbl);
  WebPageLbl = new TLinkLabel(QLatin1String(kWebPage), "", lower);
  WebPageLbl->setObjectName(QStringLiteral("WebPageLbl"));
  lowerColumn->addWidget(WebPageLbl);
  lowerColumn->addSpacing(6);
  auto* shipment = new QHBoxLayout;
  shipment->addWidget(new QLabel(QStringLiteral("Shipment Info: "), lower));
  ShipmentDocLbl = new TLinkLabel(QLatin1String(kShipmentGuidelines), "", lower);
  ShipmentDocLbl->setObjectName(QStringLiteral("ShipmentDocLbl"));
  shipment->addWidget(ShipmentDocLbl);
  shipment->addStretch();
  lowerColumn->addLayout(shipment);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  // Accepting ends exec in RunAboutBox; the result is not read there.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // Equal stretches on both sides keep OK centred whatever the dialog's width.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(upper);
  layout->addWidget(lower);
  layout->addLayout(buttons);
}

void TAboutBox::showEvent(QShowEvent* event) {
  // The middle of the screen.
  CenterFormOnMainForm(this, nullptr);
  // Focus is set again on every show, so Enter or Space presses OK at once.
  OKButton->setFocus();
  QDialog::showEvent(event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // Only F1 with no modifier is taken; Shift+F1, Esc and all other keys get the dialog's usual
  // handling.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(kHelpContext);
    return;
  }
  QDialog::keyPressEvent(event);
}

void RunAboutBox(QWidget* owner, const std::string& caption, const std::string& productName,
                 const std::string& version) {
  TAboutBox box(owner);
  box.ProductName->setText(Latin1(productName));
  box.Version->setText(Latin1(version));
  // The caller's caption replaces the "About" title set in the constructor.
  box.setWindowTitle(Latin1(caption));
  box.exec();
}

}  // namespace kivo::app
