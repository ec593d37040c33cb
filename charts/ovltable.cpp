// Overlay table: rows of registered overlays kept in their drawing order.
#include "charts/ovltable.h"

#include <string.h>

#include "base/rc.h"

// Rows stay packed at the front of a fixed array, sorted by one of two order fields; adding first
// removes the row of the same name, and lookups scan by name.
static int ovl_find(const ovl_table_st *table, const char *name) {
  for (int i = 0; i < table->count; i++)
    if (table->rows[i].name && strcmp(table->rows[i].name, name) == 0) return i;
  return -1;
}

int OvlTableRemove(ovl_table_st *table, const char *name) {
  if (!table || !name) return RC_BAD_ARGUMENT;
  const int i = ovl_find(table, name);
  if (i < 0) return RC_NOT_FOUND;
  memmove(&table->rows[i], &table->rows[i + 1], (size_t)(table->count - i - 1) * sizeof(ovl_row_st));
  table->count--;
  memset(&table->rows[table->count], 0, sizeof(ovl_row_st));
  return 0;
}

int OvlTableAdd(ovl_table_st *table, const ovl_row_st *row, int by_tile) {
  if (!table || !row || !row->name || !row->rec) return RC_BAD_ARGUMENT;
  if (table->count < 0 || table->count > OVL_TABLE_MAX) return RC_BAD_ARGUMENT;
  const ovl_row_st copy = *row;  // row may point into the table
  OvlTableRemove(table, copy.name);
  // Tested after the removal, so a full table still accepts a replacement; only a new name is
  // refused, with nothing lost.
  if (table->count == OVL_TABLE_MAX) return RC_TOO_LARGE;
  const int32_t place = by_tile ? copy.tile_order : copy.order;
  // Scans from the end and stops at an equal place: adding 20 to 10, 20, 30 gives index 2. This
  // needs the same by_tile on every add to a table.
  int at = table->count;
  while (at > 0 && (by_tile ? table->rows[at - 1].tile_order : table->rows[at - 1].order) > place) at--;
  memmove(&table->rows[at + 1], &table->rows[at], (size_t)(table->count - at) * sizeof(ovl_row_st));
  table->rows[at] = copy;
  table->count++;
  return 0;
}

const ovl_row_st *OvlTableFind(const ovl_table_st *table, const char *name) {
  if (!table || !name) return nullptr;
  const int i = ovl_find(table, name);
  return i < 0 ? nullptr : &table->rows[i];
}
