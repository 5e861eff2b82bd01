// Qt's file dialog, where the desktop has no portal, under a Turkish system:
// sizes, types and dates read Turkish, and every column title is whole.
#include <clocale>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include "app/ui/widgets/file_picker.h"
#include "base/async.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo::test {
namespace {

class TurkishFileDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(home.isValid());
    oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
  }
  void TearDown() override {
    qputenv("HOME", oldHome);
    qunsetenv("XDG_CONFIG_HOME");
    WindowTest::TearDown();
  }
  // A file in the downloads with these bytes, last changed at `when`.
  void put(const QString& name, const QByteArray& bytes, const QDateTime& when) {
    QFile f(home.filePath(QStringLiteral("Downloads/") + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }

  QTemporaryDir home;
  QByteArray oldHome;
};

TEST_F(TurkishFileDialogTest, SizesTypesAndDatesReadTurkishAndNoColumnTitleIsCut) {
  // The system's locale is the Turkish one, generated on this machine.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "tr_TR.UTF-8") << "scripts/install-deps makes the locale";
  ASSERT_EQ(QLocale::system().language(), QLocale::Turkish);
  const QDateTime march(QDate(2026, 3, 5), QTime(9, 7));
  put(QStringLiteral("notlar.txt"), QByteArray("Pazartesi 10:00\n"), march);
  put(QStringLiteral("kayıt.dat"), QByteArray("\x00\x01\x02\x03\xff\xfe", 6), march);

  std::optional<QStringList> chosen;
  spawn([](QWidget* over, std::optional<QStringList>* out) -> QCoro::Task<> {
    *out = co_await pickFiles(over, QStringLiteral("Gönderilecek dosyalar"));
  }(field, &chosen), QStringLiteral("picking"));
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<QFileDialog*>()) && dialog->isVisible(); }));
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_TRUE(tree);
  dialog->setViewMode(QFileDialog::Detail);
  ASSERT_TRUE(waitUntil([&] { return tree->isVisible() && tree->model()->rowCount(tree->rootIndex()) == 2; }));

  // What the rows say, column by column, as the view shows them.
  const auto cell = [&](const QString& name, int column) {
    for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
      const QModelIndex first = tree->model()->index(row, 0, tree->rootIndex());
      if (first.data().toString() == name) return tree->model()->index(row, column, tree->rootIndex()).data().toString();
    }
    return QString();
  };
  const struct {
    const char* file;
    const char* size;
    const char* type;
  } rows[] = {{"notlar.txt", "16 bayt", "düz metin belgesi"}, {"kayıt.dat", "6 bayt", "bilinmeyen"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const QString file = QString::fromUtf8(r.file);
    EXPECT_EQ(cell(file, 1), QString::fromUtf8(r.size));
    EXPECT_EQ(cell(file, 2), QString::fromUtf8(r.type));
    EXPECT_EQ(cell(file, 3), QStringLiteral("5.03.2026 09:07"));
  }

  // Each column is at least as wide as its title asks.
  QHeaderView* header = tree->header();
  const QStringList titles{"Ad", "Boyut", "Tür", "Değiştirilme Tarihi"};
  for (int column = 0; column < header->count(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(header->model()->headerData(column, Qt::Horizontal).toString(), titles.value(column));
    if (header->isSectionHidden(column)) continue;
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
        << "\"" << titles.value(column).toStdString() << "\" is cut";
  }
  // And the sizes, types and dates are whole.
  for (int column = 1; column < header->count(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(waitUntil([&] { return header->sectionSize(column) >= static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column); }))
        << header->sectionSize(column) << " < " << static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column);
  }

  // With KELO_UI_SNAPSHOT_DIR set, the dialog as the user sees it in either look.
  if (const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(dir);
    for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
      theme->applyTo(*qApp);
      QCoreApplication::processEvents();
      const QString look = theme == &KeloTheme::dark() ? QStringLiteral("dark") : QStringLiteral("light");
      EXPECT_TRUE(dialog->grab().save(QDir(dir).filePath(QStringLiteral("file-dialog-%1.png").arg(look))));
    }
    KeloTheme::light().applyTo(*qApp);
  }

  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
}

}  // namespace
}  // namespace kelo::test
