/*
 * Builds and walks a byte trie of smiley codes: each node keeps its next bytes in values and, at
 * the same index, the child for that byte in children. Entering grows the path for a code and
 * marks its last node, find looks up an exact code, and match measures the path at the start of
 * markup text. All three go through child_for.
 */
#include "qwhtml/smiley_trie.h"

#include "markup/markup_scan.h"

#include <cstring>
#include <vector>

SmileyTrieNode *smiley_trie_new(void)
{
    // Zeroed, so a fresh node has no children and no smiley.
    return g_new0(SmileyTrieNode, 1);
}

void smiley_trie_free(SmileyTrieNode *root)
{
    // Iterative: a long code must not cost a deep recursion.
    std::vector<SmileyTrieNode *> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        SmileyTrieNode *node = pending.back();
        pending.pop_back();
        if (node->children) {
            // Children are queued before their array goes; freeing the array releases only its
            // slots, not the nodes, and no Smiley is freed here.
            for (guint i = 0; i < node->children->len; i++)
                pending.push_back(static_cast<SmileyTrieNode *>(node->children->pdata[i]));
            g_ptr_array_free(node->children, TRUE);
        }
        if (node->values)
            g_string_free(node->values, TRUE);
        g_free(node);
    }
}

static SmileyTrieNode *child_for(const SmileyTrieNode *node, char byte)
{
    if (!node->values)
        return nullptr;
    // Each byte appears at most once in values, since enter appends only after this lookup failed,
    // so the first hit's index is the matching child's.
    const void *hit = std::memchr(node->values->str, byte, node->values->len);
    if (!hit)
        return nullptr;
    std::size_t index = static_cast<const char *>(hit) - node->values->str;
    return static_cast<SmileyTrieNode *>(node->children->pdata[index]);
}

void smiley_trie_enter(SmileyTrieNode *root, const char *code, Smiley *smiley)
{
    g_return_if_fail(root != nullptr && code != nullptr);
    SmileyTrieNode *node = root;
    for (const char *p = code; *p; p++) {
        SmileyTrieNode *child = child_for(node, *p);
        if (!child) {
            if (!node->values) {
                node->values = g_string_new(nullptr);
                node->children = g_ptr_array_new();
            }
            child = smiley_trie_new();
            g_string_append_c(node->values, *p);
            g_ptr_array_add(node->children, child);
        }
        node = child;
    }
    node->smiley = smiley;
}

Smiley *smiley_trie_find(const SmileyTrieNode *root, const char *code)
{
    if (!root || !code)
        return nullptr;
    const SmileyTrieNode *node = root;
    // A missing byte leaves node null and the result nullptr; a prefix of entered codes returns
    // its node's smiley, null unless that prefix was entered too.
    for (const char *p = code; *p && node; p++)
        node = child_for(node, *p);
    return node ? node->smiley : nullptr;
}

std::size_t smiley_trie_match(const SmileyTrieNode *root, const char *text)
{
    if (!root || !text)
        return 0;
    const SmileyTrieNode *node = root;
    std::size_t length = 0;
    const char *p = text;
    while (*p && node->values) {
        const char *replace;
        int consumed;
        if (*p == '&' && qwhtml_match_entity(p, &replace, &consumed)) {
            // A missing child ends the walk where it stands: ":)&lt;" is still ":)".
            bool whole = true;
            for (const char *r = replace; *r && whole; r++) {
                const SmileyTrieNode *child = child_for(node, *r);
                if (child)
                    node = child;
                else
                    whole = false;
            }
            if (!whole)
                break;
            // length counts consumed source bytes, not decoded ones, so the caller can skip
            // exactly that much markup.
            length += consumed;
            p += consumed;
            continue;
        }
        if (*p == '<')
            break;
        const SmileyTrieNode *child = child_for(node, *p);
        if (!child)
            break;
        node = child;
        length++;
        p++;
    }
    // With only ":)" entered, ":))" stops at the second ")" and returns 2; with ":-)" but not ":-"
    // entered, ":-(" ends on a node without a smiley and returns 0.
    return node->smiley ? length : 0;
}
