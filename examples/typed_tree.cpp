// SPDX-License-Identifier: MIT
// A typed tree built on the untyped base, the way an application writes one: a word-count index
// whose nodes own a string key and a count. It shows the three hooks, a typed find and remove,
// an internal iterator (call-back) and the external iterator (pull).
//
//   example_typed_tree the quick brown fox jumps over the lazy dog the end
#include <torva/bintree.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

using torva::TBinarySearchTreeBase;

// The nodes of this tree: the two links come from BinNode, the key and data follow.
struct WordNode : TBinarySearchTreeBase::BinNode {
  explicit WordNode(std::string w) : word(std::move(w)) {}
  std::string word;
  int count = 1;
};

// The tree owns its nodes: disposal with the delete flag set frees them, and the destructor
// empties the tree that way (the base frees nothing by itself).
class WordTree : public TBinarySearchTreeBase {
 public:
  WordTree() = default;
  ~WordTree() override { Flush(1); }

  // Counts one more `word`, adding it when it is new.
  void Add(const std::string& word) {
    if (WordNode* node = Find(word)) {
      ++node->count;
    } else {
      InsertNode(new WordNode(word));
    }
  }

  WordNode* Find(const std::string& word) {
    WordNode probe(word);
    return static_cast<WordNode*>(FindNode(&probe));
  }

  // Removes `word` and frees its node; false when it is not there.
  bool Remove(const std::string& word) {
    WordNode probe(word);
    return RemoveNode(&probe, 1) != 0;
  }

  std::size_t Size() const { return NodeCount; }

  int Matches(BinNode* a, BinNode* b) override { return Word(a) == Word(b); }
  int Precedes(BinNode* a, BinNode* b) override { return Word(a) < Word(b); }
  void DisposeNode(BinNode* node, int del) override {
    if (del) delete static_cast<WordNode*>(node);
  }

 private:
  static const std::string& Word(BinNode* n) { return static_cast<WordNode*>(n)->word; }
};

// A typed call-back walk: prints every word with its count.
class PrintWords : public torva::TBinaryTreeInternalIteratorBase {
 public:
  PrintWords(WordTree& tree, IteratorOrder order) : TBinaryTreeInternalIteratorBase(tree, order) {}
  int Apply(BinNode* node, BinNode*) override {
    const auto* word = static_cast<WordNode*>(node);
    std::printf("  %-8s %d\n", word->word.c_str(), word->count);
    return 1;
  }
};

// A typed pull iterator: the same walk, one word per call.
class WordIterator {
 public:
  WordIterator(WordTree& tree, TBinarySearchTreeBase::IteratorOrder order) : it_(tree, order) {}
  WordNode* Next() { return static_cast<WordNode*>(it_.Next()); }

 private:
  torva::TBinaryTreeExternalIteratorBase it_;
};

}  // namespace

int main(int argc, char** argv) {
  WordTree words;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) words.Add(argv[i]);
  } else {
    for (const char* w : {"the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"})
      words.Add(w);
  }

  std::printf("%zu distinct words, in order:\n", words.Size());
  if (words.Root != nullptr) PrintWords(words, TBinarySearchTreeBase::InOrder).Iterate();

  words.Remove("the");
  std::printf("without \"the\", pulled one at a time:\n ");
  WordIterator it(words, TBinarySearchTreeBase::InOrder);
  while (WordNode* w = it.Next()) std::printf(" %s", w->word.c_str());
  std::printf("\n");
  return 0;
}
