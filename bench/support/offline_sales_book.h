#pragma once
// An offline book of `sales` 3-line sales with the stock they drew (one movement per line, one
// batch per item that keeps 40 over what its lines took), a customer and an item for every 100
// sales and a customer payment for every 50, keyed as the program keys its records (UUID texts).
// It is written once into a folder under the build tree and used again by later runs while the
// stored form it was written in is today's; a book left half-written is written again.

#include <QProcessEnvironment>
#include <QString>

class OfflineSalesBook {
 public:
  OfflineSalesBook(int sales, const QString& cacheRoot);

  int sales() const { return sales_; }
  // The folder that holds the book's data, config and cache folders.
  const QString& home() const { return home_; }
  // Whether the book was written to its end by an earlier run.
  bool complete() const;
  QString databasePath() const;
  // The program's environment pointed at this book.
  QProcessEnvironment environment() const;
  // Points this process's own data, config and cache folders at the book.
  void useHere() const;
  // Writes the book afresh through the store. The store's services keep the file open until
  // the process ends (their reset would delete it), so a book is written in a process of its
  // own.
  void write() const;

  // Writes the book, unless an earlier run completed it, in a child process running this same
  // program (whose main hands its arguments to writeIfAsked first). A program this process
  // starts later reports at least this process's peak memory as its own (the peak carries over
  // exec), so the writer's memory must never be this process's.
  void writeInChildUnlessComplete() const;
  // For a benchmark's main: when this process was started by writeInChildUnlessComplete, writes
  // the book it was asked for and gives true; the process should then end.
  static bool writeIfAsked(int argc, char** argv);

 private:
  int sales_;
  QString cacheRoot_;
  QString home_;
};
