#pragma once
// The about box: the product's name and version, who makes it, where to get
// support and where the shipment guidelines are. The e-mail, web-page and
// document labels are links handed to the desktop.
#include <QDialog>
#include <QLabel>
#include <string>

class QPushButton;

namespace kivo::app {

// A label that acts as a link: a hand cursor, and a click with the left
// button hands the address (prefix followed by the label's text) to the
// desktop.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& text, const char* prefix, QWidget* parent);
  // The address a click hands on.
  std::string Address() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string prefix_;
};

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  static constexpr int kHelpContext = 3;

  // Upper panel.
  QLabel* ProductName;  // "-Not Set-" until the caller sets it
  QLabel* Version;      // "-Not Set-" until the caller sets it
  // Lower panel.
  QLabel* CompanyLbl;
  QLabel* HelplineLbl;
  TLinkLabel* EmailLbl;
  TLinkLabel* WebPageLbl;
  TLinkLabel* ShipmentDocLbl;
  QPushButton* OKButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows the about box modally with caption, product name and version.
void RunAboutBox(QWidget* owner, const std::string& caption, const std::string& productName,
                 const std::string& version);

}  // namespace kivo::app
