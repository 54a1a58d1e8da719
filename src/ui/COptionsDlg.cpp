/*
 * A dialog that edits the debug-message options through an OptionsDialogModel, which holds the
 * values and every rule. The dialog copies its controls into Fields, passes them to the model on
 * each click, and shows what the model answers. A failure becomes a message box and then focus on
 * the field it names, and OK closes the dialog only when the model's Accept finds no failure.
 * Browse hands the chosen name to the model and refills every control from the model's values. The
 * level list's selection goes to the model as a row index, and the model supplies the summary
 * text.
 */
#include "ui/COptionsDlg.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace farweave {

// An empty chooser falls back to ChooseFile. The box is handed to CDialogBox::Run for every
// failure message.
COptionsDlg::COptionsDlg(QWidget* parent, OptionsDialogModel::Values values, FileChooser chooser,
                         CDialogBox::Show box)
    : QDialog(parent),
      model_(std::move(values)),
      chooser_(chooser ? std::move(chooser) : FileChooser(&COptionsDlg::ChooseFile)),
      box_(std::move(box)) {
    setWindowTitle(QStringLiteral("Options"));

    // Message options.
    maximumEdit_ = new QLineEdit(this);
    maximumEdit_->setAlignment(Qt::AlignRight);
    // Typing takes digits only; a pasted or stored text is still checked when read.
    maximumEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    auto* maximumLabel = new QLabel(QStringLiteral("&Maximum number in list:"), this);
    maximumLabel->setBuddy(maximumEdit_);
    addAtEndCheck_ = new QCheckBox(QStringLiteral("&Add at end"), this);

    auto* messageGroup = new QGroupBox(QStringLiteral("Message options"), this);
    auto* messageLayout = new QGridLayout(messageGroup);
    messageLayout->addWidget(maximumLabel, 0, 0);
    messageLayout->addWidget(maximumEdit_, 0, 1);
    messageLayout->addWidget(addAtEndCheck_, 1, 0, 1, 2);
    messageLayout->setColumnStretch(1, 1);

    // File options.
    writeToFileCheck_ = new QCheckBox(QStringLiteral("&Write to file"), this);
    fileNameEdit_ = new QLineEdit(this);
    auto* fileLabel = new QLabel(QStringLiteral("&File name:"), this);
    fileLabel->setBuddy(fileNameEdit_);
    browseButton_ = new QPushButton(QStringLiteral("&Browse"), this);
    // Neither file button is auto-default, so Enter pressed while one of them has focus goes to
    // the dialog's default button instead of opening the chooser or emptying the file.
    browseButton_->setAutoDefault(false);
    resetButton_ = new QPushButton(QStringLiteral("&Reset file"), this);
    resetButton_->setAutoDefault(false);

    auto* fileGroup = new QGroupBox(QStringLiteral("File options"), this);
    auto* fileLayout = new QGridLayout(fileGroup);
    fileLayout->addWidget(writeToFileCheck_, 0, 0, 1, 3);
    fileLayout->addWidget(fileLabel, 1, 0);
    fileLayout->addWidget(fileNameEdit_, 1, 1);
    fileLayout->addWidget(browseButton_, 1, 2);
    fileLayout->addWidget(resetButton_, 2, 0, 1, 2, Qt::AlignLeft);
    fileLayout->setColumnStretch(1, 1);

    // Filtering.
    levelList_ = new QListWidget(this);
    levelList_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* levelLabel =
        new QLabel(QStringLiteral("&Select a message level from the list below:"), this);
    levelLabel->setBuddy(levelList_);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);

    auto* filterGroup = new QGroupBox(QStringLiteral("Filtering"), this);
    auto* filterLayout = new QVBoxLayout(filterGroup);
    filterLayout->addWidget(levelLabel);
    filterLayout->addWidget(levelList_);
    filterLayout->addWidget(summary_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageGroup);
    layout->addWidget(fileGroup);
    layout->addWidget(filterGroup);
    // A larger window keeps each group's controls together and the buttons at the bottom.
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // Opening: fields, file controls, the list with its entry, the summary.
    PutFields(model_.FieldsFromValues());
    // The enabled state comes from the model's FileControlsEnabled, not straight from the check
    // box.
    EnableFileControls();
    for (const WideString& text : OptionsDialogModel::LevelTexts()) {
        levelList_->addItem(ToQ(text));
    }
    // Five short entries: the list needs no more room than they take.
    levelList_->setFixedHeight(levelList_->sizeHintForRow(0) * OptionsDialogModel::kLevelCount +
                               2 * levelList_->frameWidth() + 4);
    // This is connected before the initial row is set, so setting that row already runs
    // LevelSelectionChanged through the signal.
    connect(levelList_, &QListWidget::itemSelectionChanged, this,
            &COptionsDlg::LevelSelectionChanged);
    if (std::optional<int> initial = model_.InitialSelection()) {
        levelList_->setCurrentRow(*initial);
    }
    // This direct call sets the summary even when the model gives no initial row and no selection
    // signal fires.
    LevelSelectionChanged();

    connect(writeToFileCheck_, &QCheckBox::clicked, this, &COptionsDlg::WriteToFileClicked);
    connect(browseButton_, &QPushButton::clicked, this, &COptionsDlg::Browse);
    connect(resetButton_, &QPushButton::clicked, this, &COptionsDlg::ResetFile);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    maximumEdit_->setFocus();
}

std::optional<QString> COptionsDlg::ChooseFile(QWidget* parent, const QString& startName) {
    QFileDialog chooser(parent);
    // An output file may not exist yet, so any name is taken.
    chooser.setFileMode(QFileDialog::AnyFile);
    // AnyFile with AcceptOpen keeps an open-style dialog that still accepts a name that does not
    // exist yet.
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // With a start name, the dialog opens in that name's folder with the file name filled in. For
    // example, "C:/logs/out.txt" opens in C:/logs with out.txt selected. absolutePath resolves a
    // relative name against the current directory.
    if (!startName.isEmpty()) {
        QFileInfo start(startName);
        chooser.setDirectory(start.absolutePath());
        chooser.selectFile(start.fileName());
    }
    // A cancel or an empty selection gives no name; otherwise the first selected file is returned.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chooser.selectedFiles().first();
}

// The maximum stays text, so the model can turn down something that is not a number, such as a
// pasted value.
OptionsDialogModel::Fields COptionsDlg::CurrentFields() const {
    OptionsDialogModel::Fields fields;
    fields.maximum = FromQ(maximumEdit_->text());
    fields.addAtEnd = addAtEndCheck_->isChecked();
    fields.fileName = FromQ(fileNameEdit_->text());
    fields.writeToFile = writeToFileCheck_->isChecked();
    return fields;
}

void COptionsDlg::PutFields(const OptionsDialogModel::Fields& fields) {
    maximumEdit_->setText(ToQ(fields.maximum));
    addAtEndCheck_->setChecked(fields.addAtEnd);
    fileNameEdit_->setText(ToQ(fields.fileName));
    writeToFileCheck_->setChecked(fields.writeToFile);
}

void COptionsDlg::EnableFileControls() {
    bool enabled = model_.FileControlsEnabled();
    fileNameEdit_->setEnabled(enabled);
    browseButton_->setEnabled(enabled);
    resetButton_->setEnabled(enabled);
}

// With no failure this does nothing. Otherwise the message box runs first, then focus moves to the
// named field, and a line edit's text is selected so that typing replaces it.
void COptionsDlg::ShowFailure(const std::optional<OptionsDialogModel::Failure>& failure) {
    if (!failure) {
        return;
    }
    CDialogBox::Run(box_, this, ToQ(failure->message));
    QWidget* field = nullptr;
    switch (failure->field) {
        case OptionsDialogModel::Field::Maximum:
            field = maximumEdit_;
            break;
        case OptionsDialogModel::Field::AddAtEnd:
            field = addAtEndCheck_;
            break;
        case OptionsDialogModel::Field::FileName:
            field = fileNameEdit_;
            break;
        case OptionsDialogModel::Field::WriteToFile:
            field = writeToFileCheck_;
            break;
    }
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->selectAll();
    }
}

void COptionsDlg::WriteToFileClicked() {
    // clicked fires after the box has changed state, so the model sees the new check.
    // EnableFileControls runs afterwards so the file controls match the model's answer.
    ShowFailure(model_.WriteToFileClicked(CurrentFields()));
    EnableFileControls();
}

void COptionsDlg::Browse() {
    // A failure from BeginBrowse is shown, but the chooser still opens afterwards with the start
    // name the model gave.
    OptionsDialogModel::BrowseStart start = model_.BeginBrowse(CurrentFields());
    ShowFailure(start.failure);
    if (std::optional<QString> chosen = chooser_(this, ToQ(start.startName))) {
        model_.BrowseChosen(FromQ(*chosen));
    }
    // The controls are refilled whether or not a name was chosen, so they show what the model
    // holds after the browse.
    PutFields(model_.FieldsFromValues());
}

void COptionsDlg::ResetFile() {
    // Only a failure is shown here; the controls are not refilled.
    ShowFailure(model_.ResetFile(CurrentFields()));
}

// With no selection the model gets an empty index. The summary changes only when the model returns
// text, so otherwise the old summary stays.
void COptionsDlg::LevelSelectionChanged() {
    std::optional<int> index;
    QList<QListWidgetItem*> selected = levelList_->selectedItems();
    if (!selected.isEmpty()) {
        index = levelList_->row(selected.first());
    }
    if (std::optional<WideString> text = model_.SelectLevel(index)) {
        summary_->setText(ToQ(*text));
    }
}

// On a failure the dialog stays open with focus on the failing field. Only when the model accepts
// does QDialog::accept close the dialog as Accepted, and the caller then reads Values().
void COptionsDlg::accept() {
    std::optional<OptionsDialogModel::Failure> failure = model_.Accept(CurrentFields());
    if (failure) {
        ShowFailure(failure);
        return;
    }
    QDialog::accept();
}

}  // namespace farweave
