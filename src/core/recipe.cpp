/*
 * Builds a recipe of identical default rows; a negative count gives none.
 */
#include "recipe.h"

Recipe Recipe::uniform(int count)
{
    Recipe recipe;
    recipe.params.fill(newRow(), qMax(0, count));
    return recipe;
}
