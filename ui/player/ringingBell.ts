import { defineStore } from 'pinia'
import { ref } from 'vue'

/**
 * Whether a bell is ringing: from its announcement until its countdown ends
 * or it is stopped. The frame's bell handling keeps it; what plays by hand
 * (the ceremony) waits for it, so that neither cuts the other off.
 */
export const useRingingBellStore = defineStore('ringingBell', () => {
  const ringing = ref(false)
  return { ringing }
})
