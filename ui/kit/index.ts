export { useAlertStore, useAlert, type AlertType, type AlertItem } from './alert'
export {
  useConfirmationStore,
  useConfirmation,
  type ConfirmationOptions,
  type ConfirmationVariant,
} from './confirmation'
export { useClickOutside, type ClickOutsideRegistration } from './useClickOutside'
export { default as Alert } from './Alert.vue'
export { default as AlertContainer } from './AlertContainer.vue'
export { default as ConfirmationDialog } from './ConfirmationDialog.vue'
export { default as ConfirmationContainer } from './ConfirmationContainer.vue'
export { default as BaseButton } from './BaseButton.vue'
export { default as BaseModal } from './BaseModal.vue'
export { default as BaseFormInput } from './BaseFormInput.vue'
export { default as BaseFormSelect } from './BaseFormSelect.vue'
export { default as BaseFormSwitch } from './BaseFormSwitch.vue'
export { default as BaseCard } from './BaseCard.vue'
export { default as BasePage } from './BasePage.vue'
export type { ButtonVariant, ButtonColor, ButtonSize } from './BaseButton.vue'
export type { ModalSize } from './BaseModal.vue'
export type { FormInputType } from './BaseFormInput.vue'
export type { ResolvedConfirmationOptions } from './confirmation'
export { formatPhone, phoneDigits } from './phone'
export { selectOptions, parseSelectValue, type SelectOption } from './select'
