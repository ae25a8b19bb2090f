// Imported first by the entry script: its body runs before any other module's.
import { startFirstCalls } from './firstCalls'

startFirstCalls()
