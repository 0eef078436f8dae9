#include "cardbridge/console/qt/untGetDirDialog.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "cardbridge/console/qt/ConsoleFont.h"

namespace {

QPointer<TfrmGetDirDialog> g_picker;

// Runs at the start of the application's destruction, while widgets may still be
// deleted.
void DeletePicker() {
  delete g_picker.data();
}

}  // namespace

TfrmGetDirDialog* TfrmGetDirDialog::Instance() {
  if (g_picker) return g_picker;
  // The picker is known to the application by its name.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "frmGetDirDialog") {
      if (auto* p = qobject_cast<TfrmGetDirDialog*>(w)) return g_picker = p;
    }
  }
  g_picker = new TfrmGetDirDialog();
  qAddPostRoutine(DeletePicker);
  return g_picker;
}

TfrmGetDirDialog::TfrmGetDirDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmGetDirDialog");
  setWindowTitle(QStringLiteral("选择"));
  setFont(cb::console::ConsoleFont());
  setFixedSize(340, 331);

  model_ = new QFileSystemModel(this);
  // The model's own provider asks only the desktop's icon theme, which may have
  // no folder icon; this one falls back to the style's folder icon.
  iconProvider_ = std::make_unique<QFileIconProvider>();
  model_->setIconProvider(iconProvider_.get());
  model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  model_->setRootPath(QString());

  dirDirTree_ = new QTreeView(this);
  dirDirTree_->setObjectName("dirDirTree");
  dirDirTree_->setModel(model_);
  dirDirTree_->setHeaderHidden(true);
  for (int c = 1; c < model_->columnCount(); ++c) dirDirTree_->hideColumn(c);
  dirDirTree_->expand(model_->index(QDir::rootPath()));

  auto* bar = new QWidget(this);
  bar->setFixedHeight(38);
  auto* label = new QLabel(QStringLiteral("路径："), bar);
  edtDirPath_ = new QLineEdit(bar);
  edtDirPath_->setObjectName("edtDirPath");
  btnOk_ = new QPushButton(QStringLiteral("确定&O"), bar);
  btnOk_->setObjectName("btnOk");
  btnOk_->setFlat(true);
  btnOk_->setAutoDefault(false);
  btnCancel_ = new QPushButton(QStringLiteral("取消&C"), bar);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setFlat(true);
  btnCancel_->setAutoDefault(false);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 0, 4, 0);
  barLayout->addWidget(label);
  barLayout->addWidget(edtDirPath_, 1);
  barLayout->addWidget(btnOk_);
  barLayout->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(dirDirTree_, 1);
  layout->addWidget(bar);

  // The operator's choice is the tree's selection. Its current row alone is not:
  // the tree makes its first row ("/") current when it first gets the focus.
  connect(dirDirTree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { dirDirTreeChange(); });
  connect(btnOk_, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TfrmGetDirDialog::btnOkClick() {
  accept();
}

void TfrmGetDirDialog::btnCancelClick() {
  reject();
}

TfrmGetDirDialog::~TfrmGetDirDialog() {
  // The model goes before the provider it uses.
  delete model_;
}

void TfrmGetDirDialog::dirDirTreeChange() {
  const QModelIndexList selected = dirDirTree_->selectionModel()->selectedRows();
  const QModelIndex current = selected.isEmpty() ? QModelIndex() : selected.first();
  const bool isFolder = current.isValid() && model_->isDir(current);
  choice_.TreeChanged(model_->filePath(current).toStdString(), isFolder);
  if (isFolder) edtDirPath_->setText(QString::fromStdString(choice_.EditText()));
}
