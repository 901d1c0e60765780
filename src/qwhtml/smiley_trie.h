#pragma once

// The per-view lookup of smiley codes: one node per prefix, one child per next byte.

#include <glib.h>

#include <cstddef>

struct Smiley;

struct SmileyTrieNode {
    GString *values;     // owned or NULL: the next bytes seen, in the order entered
    GPtrArray *children; // owned or NULL: one SmileyTrieNode per byte of values
    Smiley *smiley;      // not owned: the smiley whose code ends here
};

SmileyTrieNode *smiley_trie_new(void);
void smiley_trie_free(SmileyTrieNode *root);
// A later code with the same text replaces the earlier smiley.
void smiley_trie_enter(SmileyTrieNode *root, const char *code, Smiley *smiley);
Smiley *smiley_trie_find(const SmileyTrieNode *root, const char *code);
// Length in source bytes of the code at the start of markup text, or 0. Entities are
// decoded while walking, a "<" ends the walk, and there is no falling back to a
// shorter code.
std::size_t smiley_trie_match(const SmileyTrieNode *root, const char *text);
