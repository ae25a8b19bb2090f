import type { Game } from '@/services/catalogue'

/** The ids of the games a search shows: all for a blank search, else a case-blind name match. */
export function visibleGameIds(games: readonly Game[], search: string): string[] {
  if (search.trim() === '') return games.map((game) => game.uuid)
  const needle = search.toLowerCase()
  return games.filter((game) => game.name.toLowerCase().includes(needle)).map((game) => game.uuid)
}
