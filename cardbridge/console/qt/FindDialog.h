// A modeless find dialog in the shape of the system's one: a search text, Find
// Next and Cancel, with the whole-word, match-case and direction choices shown
// greyed out (the search is always forward and case-sensitive).
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TFindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFindDialog(QWidget* parent = nullptr);

  QString FindText() const;
  void SetFindText(const QString& text);

 signals:
  // Find Next was pressed.
  void find();

 private:
  QLineEdit* edtFindText_;
  QPushButton* btnFindNext_;
};
