// Directory listings and the hidden-group filter.
#pragma once

// Builds the list of hidden group ids from HIDE_GROUP, once per process.
void hidegroups_init();
